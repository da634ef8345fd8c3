/*
 * Speaks the client's side of two byte protocols, the RFB login and the QFT1 file drop, over plain
 * blocking sockets, and builds the stored form of a VNC password. Connection carries both
 * protocols: a read gives either the full count or nothing, so the steps can index into a reply
 * without checking its length. The steps have to run in wire order, since each read takes the next
 * bytes of the stream. The login and drop steps ignore the results of their writes; a dead
 * connection shows up as an empty result from the read that follows.
 */
#include "WireClients.h"

#include "rfb/BigEndian.h"
#include "rfb/auth/DES.h"
#include "rfb/auth/VNCAuthResponse.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenmire::rfb;

namespace ProgramTests {

PortHolder::PortHolder(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The address stays zeroed, which is INADDR_ANY. A port already in use makes bind or listen
    // fail; nothing is thrown then, so callers have to ask held().
    held_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0;
}

PortHolder::~PortHolder() {
    close(fd_);
}

namespace {

using Clock = std::chrono::steady_clock;

// Makes one attempt and returns the descriptor, which the caller must close, or -1 when the
// connect fails. A `from` that cannot be bound throws instead, which ends Connection's retry loop
// at once rather than after its full time limit.
int tryConnect(std::uint16_t port, const std::string& from = "") {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!from.empty()) {
        // The local port stays 0, so the kernel picks a free one.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            throw std::runtime_error("cannot connect from " + from);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The DES answer to a challenge, as a viewer that knows the password gives it.
Bytes answer(const Bytes& challenge, const std::string& password) {
    return quenmire::rfb::VNCAuthResponse::response(challenge, password);
}

} // namespace

Connection::Connection(std::uint16_t port, double seconds, const std::string& from) {
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The deadline is looked at only after a failed attempt, so even a limit of 0 seconds tries
    // once.
    while ((fd_ = tryConnect(port, from)) < 0) {
        if (Clock::now() >= deadline)
            throw std::runtime_error("nothing answered on port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Connection::~Connection() {
    if (fd_ >= 0) close(fd_);
}

void Connection::reset() {
    // A linger time of zero makes close drop unsent data and send a RST.
    linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd_);
    // Keeps the destructor from closing this number again, when it may already belong to another
    // descriptor.
    fd_ = -1;
}

bool Connection::canConnect(std::uint16_t port) {
    int fd = tryConnect(port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::optional<Bytes> Connection::read(std::size_t count, double seconds) {
    Bytes bytes(count);
    std::size_t done = 0;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The deadline covers the whole count, so bytes that come in several parts share one limit. A
    // count of 0 skips the loop and succeeds with empty bytes, as for a reason or name of length
    // zero.
    while (done < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd wait{fd_, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left));
        // A signal only restarts the wait; the time left is worked out afresh, so interruptions do
        // not extend the limit.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t got = recv(fd_, bytes.data() + done, count - done, 0);
        if (got < 0 && errno == EINTR) continue;
        // The peer closing part way through is a failure too, and the bytes read so far are
        // dropped.
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool Connection::write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL
        // turns a closed peer into an error return, where SIGPIPE would by default end the test
        // process.
        ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool Connection::closedByPeer(double seconds) {
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd wait{fd_, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop check the deadline in between; the call can
        // overrun it by about one slice.
        int ready = poll(&wait, 1, 100);
        if (ready <= 0) continue;
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        // A reset counts as closed, just as an orderly end does.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
}

RFBLogin RFBLogin::attempt(const std::string& password, std::uint16_t port) {
    Connection connection(port);
    return over(connection, password);
}

RFBLogin RFBLogin::over(Connection& connection, const std::string& password) {
    // The result starts as broken, and an early return leaves it so unless a refusal or a failed
    // password was read in full, reason included.
    RFBLogin login;
    auto version = connection.read(12);
    if (!version || asText(*version) != "RFB 003.008\n") return login;
    connection.write(text("RFB 003.008\n"));
    auto count = connection.read(1);
    if (!count) return login;
    auto readReason = [&]() -> std::optional<std::string> {
        auto length = connection.read(4);
        if (!length) return std::nullopt;
        auto bytes = connection.read(quenmire::rfb::BigEndian::read<std::uint32_t>(*length));
        if (!bytes) return std::nullopt;
        return asText(*bytes);
    };
    // A count of zero security types is the server turning the connection away, with a 4-byte
    // length and the reason after it.
    if ((*count)[0] == 0) {
        if (auto said = readReason()) {
            login.result = Result::refused;
            login.reason = *said;
        }
        return login;
    }
    auto types = connection.read((*count)[0]);
    if (!types) return login;
    // 2 is VNC Authentication; the types just read are only moved past in the stream.
    connection.write({2});
    auto challenge = connection.read(16);
    if (!challenge) return login;
    connection.write(answer(*challenge, password));
    auto result = connection.read(4);
    if (!result) return login;
    if (quenmire::rfb::BigEndian::read<std::uint32_t>(*result) != 0) {
        if (auto said = readReason()) {
            login.result = Result::wrongPassword;
            login.reason = *said;
        }
        return login;
    }
    connection.write({1}); // ClientInit: shared
    // The fixed part of ServerInit: two bytes each for width and height, 16 of pixel format, and
    // the name's length at offset 20. Width bytes 0x07 0x80 give 7 * 256 + 128 = 1920.
    auto init = connection.read(24);
    if (!init) return login;
    auto name = connection.read(quenmire::rfb::BigEndian::read<std::uint32_t>(*init, 20));
    if (!name) return login;
    login.result = Result::accepted;
    login.width = ((*init)[0] << 8) | (*init)[1];
    login.height = ((*init)[2] << 8) | (*init)[3];
    login.name = asText(*name);
    return login;
}

FileDrop::FileDrop(std::uint16_t port, const std::string& from) : connection_(port, 30, from) {}

std::optional<FileDrop::Reply> FileDrop::readReply() {
    auto head = connection_.read(3);
    if (!head) return std::nullopt;
    // The status byte is followed by a big-endian length: 0x01 0x02 announces 258 bytes of text.
    auto body = connection_.read(std::size_t((*head)[1]) << 8 | (*head)[2]);
    if (!body) return std::nullopt;
    return Reply{(*head)[0] == 0, asText(*body)};
}

FileDrop::Login FileDrop::logIn(const std::string& password) {
    auto magic = connection_.read(4);
    if (!magic || asText(*magic) != "QFT1") return Login::broken;
    connection_.write(*magic);
    auto flag = connection_.read(1);
    if (!flag) return Login::broken;
    if ((*flag)[0] == 0) {
        // This server asks every drop for a password, so "no password" only
        // ever opens the refusal form.
        auto reply = readReply();
        // An ok status contradicts a refusal, so it counts as broken, as does a reply cut short.
        if (!reply || reply->ok) return Login::broken;
        refusal_ = *reply;
        return Login::refused;
    }
    auto challenge = connection_.read(16);
    if (!challenge) return Login::broken;
    connection_.write(answer(*challenge, password));
    auto result = connection_.read(1);
    if (!result) return Login::broken;
    return (*result)[0] == 0 ? Login::accepted : Login::wrongPassword;
}

std::optional<FileDrop::Reply> FileDrop::offer(const std::string& name, std::uint64_t size) {
    // A 5-byte name and a size of 300 give 1, 0, 5, the name, then 0 0 0 0 0 0 1 44, the size in
    // eight bytes with the highest first.
    Bytes header{1, std::uint8_t(name.size() >> 8), std::uint8_t(name.size())};
    header.insert(header.end(), name.begin(), name.end());
    for (int shift = 56; shift >= 0; shift -= 8)
        header.push_back(std::uint8_t(size >> shift));
    connection_.write(header);
    return readReply();
}

std::optional<FileDrop::Reply> FileDrop::outcome() {
    return readReply();
}

std::optional<FileDrop::Reply> FileDrop::drop(const std::string& password, const std::string& name,
                                              const Bytes& data, const std::string& from) {
    FileDrop drop(5910, from);
    Login login = drop.logIn(password);
    if (login == Login::wrongPassword) return Reply{false, "wrong password"};
    if (login == Login::refused) return drop.refusal();
    if (login != Login::accepted) return std::nullopt;
    auto goAhead = drop.offer(name, data.size());
    // Data follows only an ok go-ahead; otherwise the refusal, or nothing for a broken exchange,
    // is itself the result.
    if (!goAhead || !goAhead->ok) return goAhead;
    drop.send(data);
    return drop.outcome();
}

Bytes vncPasswordFile(const std::string& password) {
    static constexpr std::uint8_t fixedKey[8] = {23, 82, 107, 6, 35, 78, 88, 7};
    Bytes block(8, 0);
    // A shorter password leaves zeros at the end of the block.
    for (std::size_t i = 0; i < password.size() && i < 8; ++i)
        block[i] = std::uint8_t(password[i]);
    // VNC's DES takes each key byte with its bits in reverse order.
    Bytes key;
    for (std::uint8_t byte : fixedKey) {
        std::uint8_t reversed = 0;
        // Bit 0 moves to bit 7, bit 1 to bit 6 and so on: 0x03 becomes 0xC0.
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1 << bit)) reversed |= std::uint8_t(0x80 >> bit);
        key.push_back(reversed);
    }
    auto encrypted = quenmire::rfb::DES::encryptBlock(block, key);
    return Bytes(encrypted.begin(), encrypted.end());
}

} // namespace ProgramTests
