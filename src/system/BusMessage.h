#pragma once

#include "support/FileDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct sd_bus_message sd_bus_message;

namespace quenmire::system {

// One D-Bus message, owned: a call being built or a reply being read.
//
// Arguments are appended, and values read, in the message's order; each C++
// type stands for one D-Bus type: std::string for "s" (reading also takes
// "o" and "g"), std::uint32_t for "u", bool for "b" (read only), a list of strings for "as",
// support::FileDescriptor for "h" (read only: a duplicate the caller owns, closed on exec). Reading a value
// of another type throws BusError naming `subject` (what the message is, for the error's text). Containers
// are entered with `enter` and left with `exit`.
//
// Threads: one thread at a time, like the connection it came from.
class BusMessage {
  public:
    // Takes over the caller's reference to `message`.
    BusMessage(sd_bus_message* message, std::string subject);
    ~BusMessage();
    BusMessage(BusMessage&& other) noexcept;
    BusMessage& operator=(BusMessage&& other) noexcept;
    BusMessage(const BusMessage&) = delete;
    BusMessage& operator=(const BusMessage&) = delete;

    void append(const std::string& text);
    void append(std::uint32_t number);

    template <class T> T read();

    // Enters the next container of `type` ('a', 'r', 'v' or 'e') holding
    // `contents` (any contents when none); false, entering nothing, at the
    // end of the array being read.
    bool enter(char type, const char* contents = nullptr);
    void exit();

    sd_bus_message* get() const { return message_; }
    const std::string& subject() const { return subject_; }

  private:
    // Throws when an sd-bus call on the message gave an error.
    int check(int result, const char* doing) const;
    // Reads the next value, of `type`, into `value`; throws when there is none.
    void readBasic(char type, void* value);

    sd_bus_message* message_;
    std::string subject_;
};

template <> std::string BusMessage::read<std::string>();
template <> std::uint32_t BusMessage::read<std::uint32_t>();
template <> bool BusMessage::read<bool>();
template <> std::vector<std::string> BusMessage::read<std::vector<std::string>>();
template <> support::FileDescriptor BusMessage::read<support::FileDescriptor>();

} // namespace quenmire::system
