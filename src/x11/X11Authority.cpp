/*
 * Finds the cookie for a local X display in an Xauthority file. forDisplay() reads the file up to
 * a size limit, entries() splits it into records, and choose() takes the first one that fits the
 * host, display number and protocol. An unreadable file, an unknown host name or no match gives
 * none rather than an exception. Entry::bytes() goes the other way, from an entry to the file's
 * form, and throws when a field is too long.
 */
#include "x11/X11Authority.h"

#include "desktop/X11DisplayName.h"
#include "support/BoundedRead.h"
#include "support/HostName.h"
#include "support/Unicode.h"

#include <limits>

#include <unistd.h>

namespace quenmire::x11 {

using support::readRegularFile;

namespace {

using Bytes = X11Authority::Bytes;

constexpr std::size_t largestField = std::numeric_limits<std::uint16_t>::max();

// Reads big-endian fields from the front of a file's bytes; a read past the
// end leaves the reader spent.
class FieldReader {
  public:
    // Keeps a reference, so the bytes must outlive the reader.
    explicit FieldReader(const Bytes& bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - offset_; }

    std::optional<std::uint16_t> number() {
        if (remaining() < 2) return std::nullopt;
        // High byte first: 0x01 then 0x02 gives 258.
        const auto value = static_cast<std::uint16_t>(bytes_[offset_] << 8 | bytes_[offset_ + 1]);
        offset_ += 2;
        return value;
    }

    std::optional<Bytes> field() {
        const auto length = number();
        // The length is checked against what is left before the copy. A length of 0 gives an empty
        // field, which differs from none.
        if (!length || remaining() < *length) return std::nullopt;
        Bytes value(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + *length));
        offset_ += *length;
        return value;
    }

  private:
    const Bytes& bytes_;
    std::size_t offset_ = 0;
};

// Writes the low 16 bits, high byte first; callers must make sure that the value fits.
void appendNumber(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The display number of a local display name as decimal text; none for a
// display with a host part or a number that is not one.
std::optional<std::string> localDisplayNumber(const std::string& display) {
    const auto name = desktop::X11DisplayName::parse(display);
    if (!name || !name->isLocal()) return std::nullopt;
    const auto number = name->number();
    if (!number) return std::nullopt;
    return std::to_string(*number);
}

} // namespace

Bytes X11Authority::Entry::bytes() const {
    // Checked before anything is written, because appendNumber() drops higher bits: a length of
    // 65536 would be written as 0 and the fields after it misread.
    for (const auto* field : {&address, &number, &name, &data})
        if (field->size() > largestField)
            throw Unencodable("an Xauthority entry's field of " + std::to_string(field->size()) +
                              " bytes is longer than the 65535 bytes the file format can hold");
    Bytes out;
    appendNumber(out, family);
    for (const auto* field : {&address, &number, &name, &data}) {
        appendNumber(out, field->size());
        out.insert(out.end(), field->begin(), field->end());
    }
    return out;
}

std::vector<X11Authority::Entry> X11Authority::entries(const Bytes& bytes) {
    std::vector<Entry> found;
    FieldReader reader(bytes);
    while (reader.remaining() >= 2) {
        Entry entry;
        entry.family = *reader.number();
        auto address = reader.field();
        // Each field is read only if the one before it was there, so a cut-off entry shows up as
        // missing `data`. It is dropped, and the entries before it are kept.
        auto number = address ? reader.field() : std::nullopt;
        auto name = number ? reader.field() : std::nullopt;
        auto data = name ? reader.field() : std::nullopt;
        if (!data) break;
        entry.address = std::move(*address);
        entry.number = std::move(*number);
        entry.name = std::move(*name);
        entry.data = std::move(*data);
        found.push_back(std::move(entry));
    }
    return found;
}

std::optional<X11Authority> X11Authority::choose(const std::vector<Entry>& entries,
                                                 const std::string& display, const std::string& hostname) {
    const auto number = localDisplayNumber(display);
    if (!number) return std::nullopt;
    const auto host = bytesOf(hostname);
    const auto wanted = bytesOf(*number);
    const auto protocol = bytesOf(cookieProtocol);
    for (const auto& entry : entries) {
        // A local entry must name this host; a wild one fits any host, whatever its address.
        const bool here =
            (entry.family == familyLocal && entry.address == host) || entry.family == familyWild;
        // An entry without a number fits every display. Otherwise the numbers are compared as
        // text, byte by byte, and the first fit in file order wins.
        if (here && (entry.number.empty() || entry.number == wanted) && entry.name == protocol)
            return X11Authority{cookieProtocol, entry.data};
    }
    return std::nullopt;
}

std::optional<std::string> X11Authority::defaultFile(const support::Environment& environment) {
    const auto named = environment.find("XAUTHORITY");
    // A variable set to nothing counts as unset, so the search goes on to HOME.
    if (named != environment.end() && !named->second.empty()) return named->second;
    const auto home = environment.find("HOME");
    if (home != environment.end() && !home->second.empty()) return home->second + "/.Xauthority";
    return std::nullopt;
}

std::optional<X11Authority> X11Authority::forDisplay(const std::string& display, const std::string& file) {
    if (file.empty()) return std::nullopt;
    const auto read = readRegularFile(file, maximumFileBytes);
    // A read that ended in anything but bytes is treated as having no cookie.
    const auto* bytes = std::get_if<Bytes>(&read);
    if (!bytes) return std::nullopt;
    const auto host = support::hostName();
    if (!host) return std::nullopt;
    return choose(entries(*bytes), display, *host);
}

} // namespace quenmire::x11
