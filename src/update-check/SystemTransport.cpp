/*
 * Performs one blocking HTTPS GET through libcurl and sorts the outcome into an answer, a failure
 * or an oversized reply. fetch() sets up the handle and hands control to libcurl, which calls
 * onHeader and onData with the Reader they share. Either callback ends the transfer early by
 * returning 0, which libcurl reports as an error. What the Reader has recorded therefore ranks
 * above the result code when the outcome is chosen.
 */
#include "update-check/SystemTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace quenmire::update_check {

namespace {

// What one transfer has seen so far; libcurl calls back on the thread that
// runs the transfer, which is the fetching thread, so no lock is needed.
struct Reader {
    std::size_t limit = 0;
    long status = 0;
    bool tooLarge = false;
    std::string body;
    CURL* handle = nullptr;
};

// Called once per header line; the blank line ends the headers, and then
// the status and announced length decide whether the body is read at all.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reader = static_cast<Reader*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    // Field lines are passed over; the blank line alone triggers the decision, because by then
    // libcurl has parsed the status and the length.
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(reader->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status / 100 == 1) return length; // an interim answer; the real one follows
    reader->status = status;
    // A count other than the one delivered makes libcurl stop. A 404, say, ends here with its
    // status already noted, so fetch() can still report it as an answer.
    if (status != 200) return 0;
    // Stays -1 when the server announces no length, as with a chunked answer. That passes the test
    // below, and onData then enforces the limit as bytes arrive.
    curl_off_t announced = -1;
    curl_easy_getinfo(reader->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > static_cast<curl_off_t>(reader->limit)) {
        reader->tooLarge = true;
        return 0;
    }
    return length;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reader = static_cast<Reader*>(user);
    std::size_t length = size * count;
    // Tested before appending, so the body never grows past the limit. With a limit of 65536 and
    // 65000 bytes held, a piece of 536 is taken and one of 537 ends the transfer.
    if (reader->body.size() + length > reader->limit) {
        reader->tooLarge = true;
        return 0;
    }
    reader->body.append(data, length);
    return length;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ListPointer = std::unique_ptr<curl_slist, ListDeleter>;

ListPointer append(ListPointer list, const std::string& line) {
    // libcurl returns null on failure and leaves the old list whole, so the caller gets that list
    // back without the new line. On success the head returned is the old one unless the list was
    // empty, so the old owner must let go first or the list would be freed twice.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return list;
    (void)list.release();
    return ListPointer(grown);
}

// A header value must stay one line.
std::string oneLine(std::string text) {
    // A carriage return and line feed become two spaces, so text cannot start a second header. The
    // cast keeps bytes from 0x80 up, which would compare as negative where char is signed.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
        ' ');
    return text;
}

void initialiseOnce() {
    // Fetches may start on several threads at once; call_once makes the later ones wait until the
    // global set-up has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

UpdateFetch SystemTransport::fetch(const std::string& url, const std::string& userAgent,
                                   double timeoutSeconds, std::size_t limit) {
    initialiseOnce();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return {UpdateFetch::Failed{"the HTTPS client could not be started"}};
    CURL* easy = handle.get();

    Reader reader;
    reader.limit = limit;
    reader.handle = easy;
    // libcurl writes its detailed message here during the transfer; while it stays empty,
    // description() falls back to the general text for the result code.
    char error[CURL_ERROR_SIZE] = {};

    // A time-out of 2.3 gives 2300 ms to connect, 3 whole seconds of stall and 4600 ms in total.
    // The floor of 1 matters because libcurl reads 0 as its default or as no limit at all.
    long timeoutMs = std::max(1L, std::lround(timeoutSeconds * 1000));
    long stallSeconds = std::max(1L, std::lround(std::ceil(timeoutSeconds)));

    // libcurl keeps the pointer and does not copy the list, so both lists must outlive
    // curl_easy_perform.
    ListPointer headers;
    headers = append(std::move(headers), "User-Agent: " + oneLine(userAgent));
    headers = append(std::move(headers), "Accept: application/json");
    headers = append(std::move(headers), "Accept-Language: *");
    ListPointer connectTo;

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is not followed, so its 3xx status reaches onHeader and is reported like other
    // non-200 answers.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which is needed when transfers run on
    // threads other than the main one.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // Together with the next option: less than one byte a second for stallSeconds ends the
    // transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2 * timeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    // Behind an HTTP proxy the tunnel's own answer ("200 Connection
    // established" and its blank line) would reach onHeader as if it were
    // the feed's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reader);
    if (route_) {
        // Only the connection is redirected; the certificate is still checked against the host
        // name in the URL.
        if (!route_->connectTo.empty()) {
            connectTo = append(std::move(connectTo), route_->connectTo);
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
        }
        curl_easy_setopt(easy, CURLOPT_CAINFO, route_->caFile.c_str());
        // Clears the default certificate directory, which would otherwise be consulted besides the
        // file.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }

    CURLcode result = curl_easy_perform(easy);
    auto description = [&] {
        return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result));
    };

    // The order of these tests matters. An oversized answer has status 200 as well, and the stop
    // that a callback asked for shows up as an error in result.
    if (reader.tooLarge) return {UpdateFetch::TooLarge{}};
    if (reader.status == 200 && result == CURLE_OK) {
        return {UpdateFetch::Answered{200, std::move(reader.body)}};
    }
    // The headers were fine but the transfer broke off, so the partial body is dropped.
    if (reader.status == 200) return {UpdateFetch::Failed{description()}};
    if (reader.status != 0) return {UpdateFetch::Answered{static_cast<int>(reader.status), {}}};
    if (result != CURLE_OK) return {UpdateFetch::Failed{description()}};
    return {UpdateFetch::Failed{"no answer"}};
}

} // namespace quenmire::update_check
