#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ProgramTests {

using Bytes = std::vector<std::uint8_t>;

// Holds a TCP port on every IPv4 address, as another program would.
class PortHolder {
  public:
    explicit PortHolder(std::uint16_t port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// One TCP connection to 127.0.0.1, with reads that give up after a time
// limit, for speaking the server's protocols byte by byte.
class Connection {
  public:
    // Connects to `port`, trying again until `seconds` have passed, so that a
    // test can wait for a server that is still starting; throws when none
    // answered. `from`, when given, is the local IPv4 address the connection
    // comes from (another loopback address, or one the test added).
    explicit Connection(std::uint16_t port, double seconds = 30, const std::string& from = "");
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Exactly `count` bytes; none when the peer closed first or nothing came
    // for `seconds`.
    std::optional<Bytes> read(std::size_t count, double seconds = 30);
    bool write(const Bytes& bytes);
    // True when the peer closes the connection within `seconds`, reading
    // and dropping whatever it sends first.
    bool closedByPeer(double seconds = 30);

    // Ends the connection with a reset instead of an orderly close.
    void reset();

    static bool canConnect(std::uint16_t port);

  private:
    int fd_ = -1;
};

// The viewer's side of an RFB 3.8 handshake with VNC Authentication.
struct RFBLogin {
    enum class Result { accepted, wrongPassword, refused, broken };
    Result result = Result::broken;
    // The reason the server sent with a refusal or a failed password.
    std::string reason;
    // From ServerInit, once accepted.
    int width = 0;
    int height = 0;
    std::string name;

    static RFBLogin attempt(const std::string& password, std::uint16_t port = 5900);
    // The handshake over a connection of the caller's, which stays open for
    // what follows an accepted login.
    static RFBLogin over(Connection& connection, const std::string& password);
};

// The viewer's side of the file-drop exchange ("QFT1"), one step at a time.
class FileDrop {
  public:
    struct Reply {
        bool ok = false;
        std::string text;
    };
    enum class Login { accepted, wrongPassword, refused, broken };

    explicit FileDrop(std::uint16_t port = 5910, const std::string& from = "");

    // The greeting and the password; `refusal` holds the reason of a refused
    // connection.
    Login logIn(const std::string& password);
    const Reply& refusal() const { return refusal_; }
    // The header; the receiver's go-ahead or refusal.
    std::optional<Reply> offer(const std::string& name, std::uint64_t size);
    bool send(const Bytes& data) { return connection_.write(data); }
    // Ends the connection with a reset, as a viewer that crashed would.
    void reset() { connection_.reset(); }
    // The final reply: the saved path, or why not.
    std::optional<Reply> outcome();

    // A whole drop: log in, offer, send, and the final reply (or the reply or
    // refusal that ended it).
    static std::optional<Reply> drop(const std::string& password, const std::string& name, const Bytes& data,
                                     const std::string& from = "");

  private:
    std::optional<Reply> readReply();

    Connection connection_;
    Reply refusal_;
};

// What "vncpasswd" stores: the password's first 8 bytes, DES-encrypted
// under the fixed key that VNC viewers share, for a viewer's -passwd option.
Bytes vncPasswordFile(const std::string& password);

} // namespace ProgramTests
