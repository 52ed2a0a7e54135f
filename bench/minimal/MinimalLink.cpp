// The limit the benchmarks hold the program to: a link that does the same
// work with nothing around it. It connects over TLS 1.2 with the same checks,
// reads files in the same 4 MiB blocks, enciphers the same AES-256-CBC parts
// and writes the same frames, but parses nothing beyond the request type and
// path, keeps no registry and writes no log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 4 * 1024 * 1024;
constexpr size_t kHeader = 8;

// One connection, one root and one key for the whole process: main sets them before Serve runs,
// and the functions below use them without locks, on a single thread.
SSL* tls = nullptr;
std::string root;
unsigned char key[32];

// Loops until everything is written, as one call may take less. The cast to int loses nothing,
// since the largest frame written here is a 4 MiB block with a few dozen bytes around it.
bool WriteAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const int wrote = SSL_write(tls, bytes, static_cast<int>(size));
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// Fills the whole buffer or fails; a link closed halfway counts as a failure. ReadFrame's limit of
// 64 MiB keeps the size within an int.
bool ReadAll(void* data, size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const int got = SSL_read(tls, bytes, static_cast<int>(size));
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Lowest byte first, whatever the machine's own order: 4 MiB is 0x400000, so byte 2 becomes 0x40
// and the other seven 0.
void PutLength(unsigned char* header, uint64_t length) {
    for (size_t i = 0; i < kHeader; ++i)
        header[i] = static_cast<unsigned char>(length >> (8 * i));
}

bool WriteFrame(const std::string& text) {
    unsigned char header[kHeader];
    PutLength(header, text.size());
    return WriteAll(header, kHeader) && WriteAll(text.data(), text.size());
}

// False when the link ends or the length is over the limit. An empty frame is a success with an
// empty payload; after a failure the payload is left non-empty if it was so before, which
// ReceiveInto relies on.
bool ReadFrame(std::vector<unsigned char>& payload) {
    unsigned char header[kHeader];
    if (!ReadAll(header, kHeader)) return false;
    uint64_t length = 0;
    for (size_t i = 0; i < kHeader; ++i)
        length |= static_cast<uint64_t>(header[i]) << (8 * i);
    // Tested before the resize, so that a wrong length cannot claim a huge amount of memory.
    if (length > 64 * 1024 * 1024) return false;
    payload.resize(length);
    return length == 0 || ReadAll(payload.data(), length);
}

// The text of `"name": "value"` in a request the benchmark itself wrote.
std::string Field(const std::string& request, const std::string& name) {
    // Matches the exact spacing the benchmark writes, one space after the colon. From `"path":
    // "/a.bin"` the name `path` yields `/a.bin`; a missing member yields an empty string.
    const std::string opening = "\"" + name + "\": \"";
    const size_t start = request.find(opening);
    if (start == std::string::npos) return {};
    const size_t from = start + opening.size();
    return request.substr(from, request.find('"', from) - from);
}

// Streams the file as raw frames read straight behind their length bytes.
bool SendFile(int file) {
    // Room for the length bytes in front of the block, so that header and data go out in one write
    // without a copy.
    std::vector<unsigned char> frame(kHeader + kBlock);
    for (;;) {
        const ssize_t got = read(file, frame.data() + kHeader, kBlock);
        if (got < 0) return false;
        PutLength(frame.data(), static_cast<uint64_t>(got));
        if (!WriteAll(frame.data(), kHeader + static_cast<size_t>(got))) return false;
        // Tested only after the write: at the end of the file `got` is 0, and the frame just sent
        // was the empty one that tells the relay the stream is over.
        if (got == 0) return true;
    }
}

// Runs one whole message through AES-256-CBC with the shared key. Padding can add up to 16 bytes
// when enciphering, so `out` needs room for size + 16. When deciphering, the final step fails on
// wrong padding, and `written` is then 0.
bool Cipher(bool encrypt, const unsigned char* vector, const unsigned char* in, size_t size,
            unsigned char* out, size_t& written) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int last = 0;
    const bool ok =
        EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key, vector, encrypt) == 1 &&
        EVP_CipherUpdate(context, out, &length, in, static_cast<int>(size)) == 1 &&
        EVP_CipherFinal_ex(context, out + length, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    written = ok ? static_cast<size_t>(length + last) : 0;
    return ok;
}

// The next part: its record, then one frame of the vector and the
// enciphered block, built in place behind the frame's length bytes.
bool SendPart(int file, std::vector<unsigned char>& plain, std::vector<unsigned char>& frame) {
    const ssize_t got = read(file, plain.data(), kBlock);
    if (got <= 0) return WriteFrame(R"({"status": "EndOfFile"})");
    // Length bytes, vector, block and up to 16 bytes of padding. A full block of 4,194,304 bytes
    // is sealed into 4,194,320, and the frame then carries 4,194,336 with its vector.
    frame.resize(kHeader + 16 + static_cast<size_t>(got) + 16);
    unsigned char* vector = frame.data() + kHeader;
    size_t sealed = 0;
    RAND_bytes(vector, 16);
    if (!Cipher(true, vector, plain.data(), static_cast<size_t>(got), vector + 16, sealed)) {
        return false;
    }
    // The length can be filled in only now, because the padded size is known once the block is
    // enciphered.
    PutLength(frame.data(), 16 + sealed);
    return WriteFrame(R"({"status": "OK", "size": ")" + std::to_string(16 + sealed) + "\"}") &&
           WriteAll(frame.data(), kHeader + 16 + sealed);
}

// Raw frames up to the end frame, each deciphered (parts) or not, appended.
bool ReceiveInto(int file, bool parts, std::vector<unsigned char>& frame,
                 std::vector<unsigned char>& plain) {
    while (ReadFrame(frame) && !frame.empty()) {
        const unsigned char* data = frame.data();
        size_t size = frame.size();
        if (parts) {
            plain.resize(size);
            // The first 16 bytes are the vector, so a frame no longer than that holds no data. On
            // success `size` becomes the plain length, which is what gets written below.
            if (size <= 16 || !Cipher(false, data, data + 16, size - 16, plain.data(), size)) {
                return false;
            }
            data = plain.data();
        }
        if (write(file, data, size) != static_cast<ssize_t>(size)) return false;
    }
    // Tells the end frame from a broken link. On entry `frame` still holds the request, and a
    // failed read leaves it non-empty, so it is empty only if the end frame really arrived.
    return frame.empty();
}

int OpenTemporary(const std::string& target) {
    // The partial file lies next to its target, so the later rename stays within one folder.
    // O_TRUNC drops what an interrupted upload may have left under the same name.
    return open((target + ".part").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

bool PlaceTemporary(int& file, const std::string& target) {
    // Closed first, so that a write error reported only by close keeps the file from being put in
    // place. The rename replaces an existing target in one step.
    const bool ok = close(file) == 0 && rename((target + ".part").c_str(), target.c_str()) == 0;
    file = -1;
    return ok;
}

// Answers one request at a time until the link ends. The two descriptors outlive a request:
// StartDownload opens the file that each DownloadPart reads further, and StartUpload opens the one
// that UploadPart appends to and FinishUpload puts in place.
bool Serve() {
    std::vector<unsigned char> frame;
    std::vector<unsigned char> plain(kBlock + 16);
    std::vector<unsigned char> outgoing;
    int reading = -1;
    int writing = -1;
    while (ReadFrame(frame)) {
        // Copied out of `frame`, because the upload branches read their data into that same
        // buffer.
        const std::string request(frame.begin(), frame.end());
        const std::string type = Field(request, "requestType");
        const std::string path = root + Field(request, "path");
        bool ok = true;
        if (type == "Download") {
            const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // No status comes before the data: the raw frames are the whole answer.
            ok = file >= 0 && SendFile(file);
            if (file >= 0) close(file);
        } else if (type == "StartDownload") {
            reading = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ok = reading >= 0 && WriteFrame(R"({"status": "OK"})");
        } else if (type == "DownloadPart") {
            ok = SendPart(reading, plain, outgoing);
        } else if (type == "Upload") {
            writing = OpenTemporary(path);
            // Success is silent here, unlike the branches for parts; the relay asks with a "Meta"
            // afterwards.
            ok = writing >= 0 && ReceiveInto(writing, false, frame, plain) &&
                 PlaceTemporary(writing, path);
        } else if (type == "StartUpload") {
            writing = OpenTemporary(path);
            ok = writing >= 0 && WriteFrame(R"({"status": "OK"})");
        } else if (type == "UploadPart") {
            ok = ReceiveInto(writing, true, frame, plain) && WriteFrame(R"({"status": "OK"})");
        } else if (type == "FinishUpload") {
            ok = PlaceTemporary(writing, path) && WriteFrame(R"({"status": "OK"})");
        } else {
            ok = WriteFrame(R"({"status": "OK"})"); // Meta, Heartbeat
        }
        // No error reply is sent: the first failed request ends the link, and with it the program.
        if (!ok) return false;
    }
    // Reached when no further frame can be read, so the relay closing the link is the normal end
    // and leads to exit code 0.
    return true;
}

int Connect(uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    // WriteFrame sends the length and the text in two writes. Without this option the second could
    // be held back until the first is acknowledged, which would distort the timings.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

bool DecodeKey(const char* hex) {
    // With exactly 64 digits, hex + 2 * i stays inside the text for all 32 bytes. Each step reads
    // two digits: "a5" gives 165.
    if (std::strlen(hex) != 64) return false;
    for (size_t i = 0; i < 32; ++i) {
        unsigned value = 0;
        if (std::sscanf(hex + 2 * i, "%2x", &value) != 1) return false;
        key[i] = static_cast<unsigned char>(value);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The argument count is tested first, so argv[3] is read only when it exists.
    if (argc != 4 || !DecodeKey(argv[3])) {
        std::fprintf(stderr, "usage: brumet_bench_minimal PORT ROOT FILE_KEY_HEX\n"
                             "(trusts the authority in SSL_CERT_FILE)\n");
        return 2;
    }
    root = argv[2];
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // The same version as lower and upper bound leaves the handshake no other choice than TLS 1.2.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    // OpenSSL's default places, which the SSL_CERT_FILE variable overrides.
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int socket = Connect(static_cast<uint16_t>(std::atoi(argv[1])));
    tls = SSL_new(context);
    SSL_set_tlsext_host_name(tls, "localhost");
    // Adds the name check to the chain check; the line above only tells the relay which name is
    // wanted. Both have to be set before SSL_connect.
    SSL_set1_host(tls, "localhost");
    SSL_set_fd(tls, socket);
    // The socket is tested before the handshake, and the first frame announces the link to the
    // relay before any request is served.
    if (socket < 0 || SSL_connect(tls) != 1 || !WriteFrame(R"({"minimal": "1"})")) {
        ERR_print_errors_fp(stderr);
        return 1;
    }
    const bool served = Serve();
    SSL_free(tls);
    SSL_CTX_free(context);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(socket);
    return served ? 0 : 1;
}
