/*
 * Takes a new connection from the version exchange to ServerInit. handshakeVersion yields a minor
 * version of 3, 7 or 8, which then shapes the security messages; either negotiation offers a
 * single security type, and ClientInit and ServerInit follow. The order matters because the bytes
 * on the stream carry no framing that tells one step from another. The optional watch hears of
 * each wait before the read that may block, and a step that fails leaves by an exception.
 */
#include "rfb/RFBServerConnection.h"

#include "rfb/ByteStream.h"
#include "rfb/FrameBuffer.h"
#include "rfb/FramebufferSource.h"
#include "rfb/HandshakeStep.h"
#include "rfb/HandshakeWatch.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/RFBError.h"
#include "rfb/ServerMessages.h"
#include "rfb/UpdateComposer.h"
#include "rfb/VNCAuthenticator.h"
#include "rfb/auth/ConstantTime.h"

#include <algorithm>

namespace quenmire::rfb {

namespace {

constexpr std::uint8_t securityNone = 1;
constexpr std::uint8_t securityVNCAuthentication = 2;
constexpr std::size_t challengeSize = 16;

bool isDigit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// The caller must have checked that three digits start at `at`; "008" gives 0 * 100 + 0 * 10 + 8 =
// 8.
int threeDigits(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (bytes[at] - '0') * 100 + (bytes[at + 1] - '0') * 10 + (bytes[at + 2] - '0');
}

// ServerInit carries each side in 16 bits: 70000 becomes 65535 here, where a bare cast would wrap
// it to 4464.
std::uint16_t clampedSide(int side) {
    return static_cast<std::uint16_t>(std::clamp(side, 0, 65535));
}

} // namespace

int RFBServerConnection::handshakeMinor(std::span<const std::uint8_t> clientVersion) {
    const auto& v = clientVersion;
    // The size is tested first, so no index reaches past a shorter span. In "RFB 003.008\n" the
    // digits lie at 4 to 6 and 8 to 10.
    bool wellFormed = v.size() == 12 && v[0] == 'R' && v[1] == 'F' && v[2] == 'B' && v[3] == ' ' &&
                      v[7] == '.' && v[11] == '\n' && isDigit(v[4]) && isDigit(v[5]) && isDigit(v[6]) &&
                      isDigit(v[8]) && isDigit(v[9]) && isDigit(v[10]);
    if (!wellFormed) throw RFBError::badClientVersion({v.begin(), v.end()});
    int major = threeDigits(v, 4);
    int minor = threeDigits(v, 8);
    // A viewer announcing anything later than 3.8 is served as 3.3, the
    // version every viewer speaks.
    if (major == 3 && (minor == 8 || minor == 7)) return minor;
    // Reached by 3.3 itself, by 3.5 and by another major such as 4.8.
    return 3;
}

int RFBServerConnection::handshakeVersion() {
    waiting(HandshakeStep::protocolVersion);
    send(ServerMessages::protocolVersion());
    return handshakeMinor(readExactly(12));
}

// Never returns: the viewer is told `reason`, and the caller gets `because`, once the stream has
// lingered.
void RFBServerConnection::refuse(const std::string& reason, int clientMinor, const RFBError& because) {
    send(ServerMessages::refusal(reason, clientMinor));
    stream_->lingerBeforeClose();
    throw because;
}

void RFBServerConnection::negotiateVNCAuth(int clientMinor, const VNCAuthenticator& authenticator) {
    send(ServerMessages::securityType(securityVNCAuthentication, clientMinor));
    // A 3.3 viewer is told its type and sends no choice, so a read here would swallow the first
    // byte of its challenge response.
    if (clientMinor >= 7) {
        waiting(HandshakeStep::securityType);
        if (readExactly(1).at(0) != securityVNCAuthentication) {
            throw RFBError::malformed("client chose an unoffered security type");
        }
    }

    // Made before anything is written: a failed random source ends the
    // session without a challenge.
    std::vector<std::uint8_t> challenge = randomBytes_(challengeSize);
    // The viewer waits for exactly 16 bytes, so a shorter challenge would leave both sides
    // waiting.
    if (challenge.size() != challengeSize) {
        throw support::RandomBytesError("asked for " + std::to_string(challengeSize) + " bytes, got " +
                                        std::to_string(challenge.size()));
    }
    send(challenge);
    waiting(HandshakeStep::challengeResponse);
    std::vector<std::uint8_t> response = readExactly(challengeSize);

    // An authenticator without a valid key answers with another length, and
    // then no response is right.
    std::vector<std::uint8_t> expected = authenticator.expectedResponse(challenge);
    bool right = expected.size() == challengeSize && rfb::constantTimeEqual(expected, response);
    if (right) {
        // Recorded before the result is written, so a write that fails does not lose the success.
        if (attempts_) attempts_->throttle()->succeeded(attempts_->source());
        if (watch_) watch_->passwordProven();
        send(ServerMessages::securityOK());
        return;
    }
    // Counted before the viewer hears of it, so that a viewer that retries
    // at once meets the throttle.
    if (attempts_) attempts_->failed();
    send(ServerMessages::authenticationFailed(clientMinor));
    stream_->lingerBeforeClose();
    throw RFBError::malformed("authentication failed");
}

void RFBServerConnection::negotiateNone(int clientMinor) {
    send(ServerMessages::securityType(securityNone, clientMinor));
    if (clientMinor < 7) return; // 3.3: no choice, no SecurityResult
    waiting(HandshakeStep::securityType);
    if (readExactly(1).at(0) != securityNone)
        throw RFBError::malformed("client chose an unoffered security type");
    if (clientMinor > 7) send(ServerMessages::securityOK());
}

void RFBServerConnection::readClientInit() {
    waiting(HandshakeStep::clientInit);
    // Read although its value is ignored: left in the stream, it would be taken for the type of
    // the viewer's first message.
    readExactly(1); // the shared flag: every session is shared
    if (watch_) watch_->answered();
}

void RFBServerConnection::sendServerInit() {
    std::string name = source_->name();
    FrameBuffer frame = source_->snapshot();
    const int width = clampedSide(frame.width());
    const int height = clampedSide(frame.height());
    // The composer gets the same clamped size that the viewer is told, before the viewer can ask
    // for an update.
    updates_->setFramebufferSize(width, height);
    send(ServerMessages::serverInit(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                    updates_->format(), name));
}

void RFBServerConnection::waiting(HandshakeStep step) {
    if (watch_) watch_->waiting(step);
}

void RFBServerConnection::send(const std::vector<std::uint8_t>& message) {
    stream_->write(message);
}

std::vector<std::uint8_t> RFBServerConnection::readExactly(std::size_t count) {
    return stream_->readExactly(count);
}

} // namespace quenmire::rfb
