/*
 * Wraps a single sd-bus message so that calls are built and replies read as C++ values, with
 * failures thrown as BusError. Each sd-bus result passes through one check, which turns negative
 * codes into exceptions and hands back the rest, because zero still means the end of an array.
 * Reads advance a cursor kept inside the message, so they must follow its order, and an entered
 * container must be read to its end before it is left.
 */
#include "system/BusMessage.h"

#include "system/BusError.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace quenmire::system {

BusMessage::BusMessage(sd_bus_message* message, std::string subject)
    : message_(message), subject_(std::move(subject)) {}

BusMessage::~BusMessage() {
    sd_bus_message_unref(message_);
}

BusMessage::BusMessage(BusMessage&& other) noexcept
    : message_(std::exchange(other.message_, nullptr)), subject_(std::move(other.subject_)) {}

BusMessage& BusMessage::operator=(BusMessage&& other) noexcept {
    // Without this test, a self-move would release the reference and then keep the pointer to it.
    if (this != &other) {
        sd_bus_message_unref(message_);
        message_ = std::exchange(other.message_, nullptr);
        subject_ = std::move(other.subject_);
    }
    return *this;
}

// For example, -ENXIO while reading gives "could not read <subject>: it does not hold the expected
// types".
int BusMessage::check(int result, const char* doing) const {
    if (result >= 0) return result;
    // sd-bus says ENXIO when the next value is not of the type asked for.
    std::string why = result == -ENXIO ? "it does not hold the expected types" : BusError::reason(-result);
    throw BusError(std::string("could not ") + doing + " " + subject_ + ": " + why);
}

void BusMessage::readBasic(char type, void* value) {
    if (check(sd_bus_message_read_basic(message_, type, value), "read") == 0)
        throw BusError("could not read " + subject_ + ": it holds fewer values than expected");
}

void BusMessage::append(const std::string& text) {
    check(sd_bus_message_append_basic(message_, SD_BUS_TYPE_STRING, text.c_str()), "build");
}

void BusMessage::append(std::uint32_t number) {
    // sd-bus takes a number by address, but a string as the character pointer itself.
    check(sd_bus_message_append_basic(message_, SD_BUS_TYPE_UINT32, &number), "build");
}

template <> std::string BusMessage::read<std::string>() {
    char type = 0;
    check(sd_bus_message_peek_type(message_, &type, nullptr), "read");
    // Any other type, including the 0 found at an array's end, is requested as a string, so
    // readBasic reports the error.
    if (type != SD_BUS_TYPE_OBJECT_PATH && type != SD_BUS_TYPE_SIGNATURE) type = SD_BUS_TYPE_STRING;
    const char* text = nullptr;
    readBasic(type, &text);
    // The characters belong to the message; returning a std::string copies them.
    return text;
}

template <> std::uint32_t BusMessage::read<std::uint32_t>() {
    std::uint32_t number = 0;
    readBasic(SD_BUS_TYPE_UINT32, &number);
    return number;
}

template <> bool BusMessage::read<bool>() {
    // sd-bus reads a boolean into an int.
    int truth = 0;
    readBasic(SD_BUS_TYPE_BOOLEAN, &truth);
    return truth != 0;
}

template <> std::vector<std::string> BusMessage::read<std::vector<std::string>>() {
    std::vector<std::string> texts;
    enter(SD_BUS_TYPE_ARRAY, "s");
    const char* text = nullptr;
    while (check(sd_bus_message_read_basic(message_, SD_BUS_TYPE_STRING, &text), "read") > 0)
        texts.emplace_back(text);
    exit();
    return texts;
}

template <> support::FileDescriptor BusMessage::read<support::FileDescriptor>() {
    // The message owns the descriptor it carries; the caller gets its own.
    int fd = -1;
    readBasic(SD_BUS_TYPE_UNIX_FD, &fd);
    // Starting at 3 keeps the duplicate off the standard streams.
    support::FileDescriptor owned(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!owned.isOpen())
        throw BusError("could not keep the descriptor of " + subject_ + ": " + BusError::reason(errno));
    return owned;
}

bool BusMessage::enter(char type, const char* contents) {
    return check(sd_bus_message_enter_container(message_, type, contents), "read") > 0;
}

void BusMessage::exit() {
    check(sd_bus_message_exit_container(message_), "read");
}

} // namespace quenmire::system
