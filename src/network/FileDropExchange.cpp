// The file-drop exchange as the receiver speaks it, on the transfer's own
// thread: greeting, password, header, free-space check, data, reply.

#include "network/FileTransferServer.h"

#include "network/FileDropWire.h"
#include "network/NameClaim.h"
#include "network/SavedNames.h"
#include "rfb/BigEndian.h"
#include "rfb/RFBError.h"
#include "rfb/auth/ConstantTime.h"
#include "support/FileDescriptor.h"
#include "support/Unicode.h"

#include <cerrno>
#include <filesystem>
#include <span>

#include <fcntl.h>
#include <unistd.h>

namespace quenmire::network {

using rfb::PasswordAttempts;
using rfb::RFBError;
using rfb::SourceSlots;
using rfb::VNCAuthenticator;

namespace {

// The part file from the moment it is open: closed when still open, and
// removed unless it was moved into place, whatever ends the receive.
class PartFile {
  public:
    // The descriptor must already be open: from here on this object owns it, and the file at
    // `path` goes with it unless keep() is called.
    PartFile(int fd, std::string path) : file_(fd), path_(std::move(path)) {}
    ~PartFile() {
        // Closing comes before unlinking. After closeNow() there is nothing left to close here.
        file_.reset();
        if (!kept_) unlink(path_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& path() const { return path_; }

    void write(const std::uint8_t* bytes, std::size_t count) {
        if (!support::writeAll(file_.get(), std::span(bytes, count)))
            throw RFBError::malformed("could not write " + path_);
    }
    void closeNow() {
        // release() gives the descriptor up before close() runs, so the destructor cannot close
        // the same number again, even when close() reports an error. The result matters because
        // some file systems report a failed write only at this point.
        if (close(file_.release()) != 0) throw RFBError::malformed("could not close " + path_);
    }
    void keep() { kept_ = true; }

  private:
    support::FileDescriptor file_;
    std::string path_;
    bool kept_ = false;
};

// Releases a space claim when the exchange ends, however it ends.
class ClaimRelease {
  public:
    explicit ClaimRelease(DropSpace& space) : space_(space) {}
    ~ClaimRelease() {
        // Empty until hold() is called, so an exchange refused for lack of room has nothing to
        // give back.
        if (claim_) space_.release(*claim_);
    }
    ClaimRelease(const ClaimRelease&) = delete;
    ClaimRelease& operator=(const ClaimRelease&) = delete;
    void hold(std::int64_t claim) { claim_ = claim; }

  private:
    DropSpace& space_;
    std::optional<std::int64_t> claim_;
};

// What the viewer says it sends, as it came off the wire.
struct Offer {
    std::string name;          // repaired to valid UTF-8
    // Kept beside the name because repairing may change its length, while the limit in handle()
    // applies to what was sent.
    std::size_t nameBytes = 0; // the name's length on the wire
    std::uint64_t size = 0;
};

// Reads the header of one file; nothing when the viewer sent something else
// or went away.
std::optional<Offer> readOffer(FileTransfer& transfer) {
    auto type = transfer.recvExact(1);
    // Each early return in this function ends the exchange without a reply, since handle() just
    // returns when there is no offer.
    if (!type || (*type)[0] != FileDropWire::oneFile) return std::nullopt;
    auto nameLength = transfer.recvExact(2);
    if (!nameLength) return std::nullopt;
    Offer offer;
    // Bytes 1 and 4 give 1 * 256 + 4 = 260. Two bytes can say at most 65,535, which bounds the
    // read below although maxNameBytes is checked only later, in handle().
    offer.nameBytes = rfb::BigEndian::read<std::uint16_t>(*nameLength);
    if (offer.nameBytes == 0) return std::nullopt;
    auto nameBytes = transfer.recvExact(offer.nameBytes);
    if (!nameBytes) return std::nullopt;
    offer.name = support::repairedUTF8(std::string(nameBytes->begin(), nameBytes->end()));
    auto sizeBytes = transfer.recvExact(8);
    if (!sizeBytes) return std::nullopt;
    offer.size = rfb::BigEndian::read<std::uint64_t>(*sizeBytes);
    return offer;
}

} // namespace

// Runs the steps in wire order; a step that fails returns, and the calling thread then releases
// the slot and closes the transfer. A null `authenticator` means that no password is asked.
// Refusals from here are plain replies, because the flag is already out by then.
void FileTransferServer::handle(Transfer& transfer, PasswordAttempts& attempts,
                                const std::shared_ptr<const VNCAuthenticator>& authenticator,
                                SourceSlots::Slot& slot) {
    if (!greet(transfer, attempts, authenticator != nullptr, slot)) return;
    if (authenticator && !prove(transfer, attempts, *authenticator, slot)) return;

    std::optional<Offer> offer = readOffer(transfer);
    if (!offer) return;
    // Checked only after the header was read, so that the reason arrives where the viewer expects
    // the reply to its header.
    if (refusal_) {
        transfer.reply(false, *refusal_);
        return;
    }
    if (offer->nameBytes > FileDropWire::maxNameBytes) {
        transfer.reply(false, FileDropWire::nameTooLong);
        return;
    }
    if (offer->size > FileDropWire::maxFileSize) {
        transfer.reply(false, FileDropWire::tooLarge);
        return;
    }
    // Declared before the claim is made, so that each later return or exception gives the room
    // back. On success that happens after the last reply, when this function ends.
    ClaimRelease release(space_);
    std::optional<std::int64_t> claim = claimRoom(offer->size, transfer);
    if (!claim) return;
    release.hold(*claim);
    // The go-ahead: the viewer sends the data only after this, so the room has to be claimed
    // first.
    if (!transfer.reply(true, "")) return;

    std::optional<std::string> saved;
    try {
        saved = receive(offer->name, offer->size, transfer, *claim, [&slot] { slot.release(); });
    } catch (const std::exception&) {
        // Why it failed is not logged: the viewer is told, and nothing of the
        // file is left behind.
    }
    if (!saved) {
        transfer.reply(false, FileDropWire::notSaved);
        return;
    }
    // Runs on the transfer's thread before the viewer gets its answer, so a slow handler delays
    // the final reply.
    if (onReceived) onReceived(*saved);
    transfer.reply(true, *saved);
}

bool FileTransferServer::greet(Transfer& transfer, PasswordAttempts& attempts, bool asksPassword,
                               SourceSlots::Slot& slot) {
    transfer.setReceiveTimeout(FileDropWire::receiveTimeout);
    // Each step's wait is set up just before the bytes the viewer answers go
    // out, so that the slot table knows what is awaited by the time it could come.
    transfer.setStepDeadline(handshakeDeadlines.step);
    slot.waiting("its greeting", false);
    if (!transfer.sendAll(FileDropWire::magic)) return false;
    auto echo = transfer.recvExact(FileDropWire::magic.size());
    // recvExact() returned as many bytes as the magic has, so the comparison cannot run past
    // either end.
    if (!echo || !std::equal(echo->begin(), echo->end(), FileDropWire::magic.begin())) return false;

    if (asksPassword) {
        // admit() asked this too, but other connections from the same source may have failed
        // since. The flag is not sent yet, so the refusal can still send 0 in its place, followed
        // by the reason.
        if (std::optional<std::string> wait = attempts.refusedFor()) {
            refuse(transfer,
                   "too many wrong passwords from " + attempts.source().description() + "; try again in " +
                       *wait,
                   true);
            return false;
        }
    }

    const std::uint8_t flag = asksPassword ? 1 : 0;
    if (!transfer.sendAll(std::span(&flag, 1))) return false;
    // With a password the deadline stays until prove() sets its own. Without one the handshake
    // ends here, and the full time-out must be put back: recvExact() had cut it to what was left
    // of the step, and later reads would inherit that.
    if (!asksPassword) {
        transfer.setStepDeadline(std::nullopt);
        transfer.setReceiveTimeout(FileDropWire::receiveTimeout);
    }
    return true;
}

// Sends fresh random bytes and compares the viewer's response with the one the authenticator
// expects for them. A wrong response counts as a failed attempt; a connection that ends without
// one does not.
bool FileTransferServer::prove(Transfer& transfer, PasswordAttempts& attempts,
                               const VNCAuthenticator& authenticator, SourceSlots::Slot& slot) {
    std::vector<std::uint8_t> challenge;
    try {
        challenge = randomBytes(FileDropWire::challengeBytes);
    } catch (const std::exception&) {
        return false; // never a challenge that could be predicted
    }
    if (challenge.size() != FileDropWire::challengeBytes) return false;
    transfer.setStepDeadline(handshakeDeadlines.step);
    slot.waiting("its password", false);
    if (!transfer.sendAll(challenge)) return false;
    auto response = transfer.recvExact(FileDropWire::challengeBytes);
    if (!response) return false;

    std::vector<std::uint8_t> expected = authenticator.expectedResponse(challenge);
    // The length is checked first, and the bytes are compared in constant time so that timing does
    // not tell how many of them matched.
    bool right =
        expected.size() == FileDropWire::challengeBytes && rfb::constantTimeEqual(expected, *response);
    if (right) {
        // All of this is done before the result byte goes out, because the viewer may send its
        // header as soon as it has read that byte.
        attempts.throttle()->succeeded(attempts.source());
        slot.proven();
        transfer.setStepDeadline(std::nullopt);
        transfer.setReceiveTimeout(FileDropWire::receiveTimeout);
        if (beforeGoAhead) beforeGoAhead();
    } else {
        attempts.failed();
    }
    const std::uint8_t result = right ? 0 : 1;
    transfer.sendAll(std::span(&result, 1));
    return right;
}

// Keeps the calling thread for up to lingerSeconds. `greeted` is true from greet(), which has sent
// the magic, and false from refuseLater(), where nothing has been sent.
void FileTransferServer::refuse(Transfer& transfer, const std::string& reason, bool greeted) {
    if (!transfer.sendAll(FileDropWire::refusal(reason, greeted))) return;
    transfer.linger(lingerSeconds, FileDropWire::lingerBytes);
}

// Returns the claim to hand to receive() and to release later. When it returns nothing it has
// already replied to the viewer, so the caller must not reply again.
std::optional<std::int64_t> FileTransferServer::claimRoom(std::uint64_t size, Transfer& transfer) {
    DropSpace::Claim claim = space_.claim(size, [this] { return readFreeSpace(destination_); });
    if (auto* refused = std::get_if<DropSpace::Refused>(&claim)) {
        std::string line = "file transfer: refused a file of " + std::to_string(size) +
                           " bytes: " + std::to_string(refused->free.available) + " bytes are free in " +
                           destination_ + "; " + std::to_string(DropSpace::reserve(refused->free.total)) +
                           " are to be left free for the rest of this computer";
        // With 1000 bytes to come for one other file this adds ", and 1000 are still to come for 1
        // other file arriving there".
        if (refused->stillToCome != 0) {
            line += ", and " + std::to_string(refused->stillToCome) + " are still to come for " +
                    std::to_string(refused->others) + " other " + (refused->others == 1 ? "file" : "files") +
                    " arriving there";
        }
        say(line);
        // The viewer gets a fixed sentence; the byte counts and the folder go to the log line
        // only.
        transfer.reply(false, refused->verdict == DropSpace::Verdict::tooLittleWithOthers
                                  ? FileDropWire::notEnoughSpaceWithOthers
                                  : FileDropWire::notEnoughSpace);
        return std::nullopt;
    }
    auto& room = std::get<DropSpace::Room>(claim);
    if (room.unread && firstNotice(Notice::spaceUnread)) {
        say("file transfer: cannot tell how much space is free in " + destination_ + " (" + *room.unread +
            "); files are taken without that check");
    }
    return room.claim;
}

// Collects the data in a part file and gives it its final name only when all of it has arrived, so
// a broken transfer leaves no partial file under the offered name. Failures are thrown, and
// PartFile then cleans up. A size of 0 skips the loop and saves an empty file.
std::string FileTransferServer::receive(const std::string& name, std::uint64_t size, Transfer& transfer,
                                        std::int64_t claim, const std::function<void()>& arrived) {
    std::error_code error;
    std::filesystem::create_directories(destination_, error);
    if (error) throw RFBError::malformed("cannot create " + destination_);

    std::string partPath = destination_ + "/" + partName();
    if (!SavedNames::isDirectChild(partPath, destination_))
        throw RFBError::malformed("the part file would be outside the drop folder");
    // Exclusive and never through a link: a name that is already there, or a
    // link planted under it, makes the receive fail instead of writing elsewhere.
    int fd = open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw RFBError::malformed("cannot create " + partPath);
    PartFile part(fd, partPath);

    // Done while the part file is still empty. A failure is logged once and does not stop the
    // receive.
    if (markReceived) {
        try {
            markReceived(partPath);
        } catch (const std::exception& failure) {
            if (firstNotice(Notice::markUnset)) {
                say("file transfer: cannot mark the files saved in " + destination_ +
                    " as from another computer (" + failure.what() + "); they are saved without the mark");
            }
        }
    }

    std::vector<std::uint8_t> buffer(FileDropWire::pieceBytes);
    std::uint64_t remaining = size;
    std::int64_t received = 0;
    while (remaining > 0) {
        if (transfer.isEnded()) throw RFBError::connectionClosed();
        // Asks for no more than is still due, so bytes beyond the announced size stay unread. For
        // 70,000 bytes the first request is for 65,536; if they all come at once, the next is for
        // 4,464.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
        std::optional<std::size_t> got = transfer.recvSome(std::span(buffer.data(), want));
        if (!got) throw RFBError::connectionClosed();
        received += static_cast<std::int64_t>(*got);
        if (afterEachReceive) afterEachReceive(received);
        // The transfer may have been ended from another thread while the hook ran; this piece is
        // then dropped.
        if (transfer.isEnded()) throw RFBError::connectionClosed();
        part.write(buffer.data(), *got);
        // Reported only after the write succeeded, and with the claim it belongs to.
        space_.wrote(static_cast<std::int64_t>(*got), claim);
        remaining -= *got;
    }
    // handle() passes a function that releases the slot, so closing and naming the file no longer
    // occupy one.
    arrived();
    // Closed before the name is claimed, so that an error found here still concerns only the part
    // file.
    part.closeNow();

    std::string saved = SavedNames::safeName(name, SavedNames::nameFits(destination_));
    if (saved.starts_with('.') && home_) saved = SavedNames::unhidden(saved, destination_, *home_);
    std::string path = claimName(saved, part.path());
    // Must follow claimName(): if that throws, the part file is still removed.
    part.keep();
    return path;
}

std::string FileTransferServer::claimName(const std::string& name, const std::string& partPath) {
    // One claim at a time in this server, so that two transfers finishing together with the same
    // name do not pick it at once.
    std::lock_guard guard(nameLock_);
    return NameClaim::claimName(name, partPath, destination_);
}

} // namespace quenmire::network
