/*
 * Runs a Python script as an HTTP or HTTPS peer in a child process and steers it over two pipes.
 * The constructor starts the script and waits for its port; after that each command is one line of
 * JSON that must be answered with "OK" before the call returns. What the peer received is read
 * back from files in a record folder, which the destructor deletes, so tests fetch records while
 * the peer object exists. Separate helpers make test certificates and build SOAP texts.
 */
#include "RecallPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace svcw::test {
namespace fs = std::filesystem;

namespace {

// Takes the reason from errno. The posix_spawn functions return their error instead of setting
// errno, so callers copy it there first.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Runs a program to its end; throws when it cannot start or exits with a failure.
void run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's output is discarded, so the exception can name just the command line.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        fail("starting " + args[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal fails here as well, since it has no exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        throw std::runtime_error("command failed: " + line);
    }
}

std::string readAll(const fs::path& path) {
    // Binary mode and a raw copy keep line ends and body bytes as recorded. A file that cannot be
    // opened yields an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: as a negative signed char, byte 0xC3 would be widened to ffffffc3
    // in the escape.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High half first: byte 0x4f gives "4", then "f".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reads one line from fd, waiting at most `timeout`.
std::string readLine(int fd, std::chrono::seconds timeout) {
    std::string line;
    // Fixed once for the whole line, so bytes that trickle in do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("recall peer: no answer in time");
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) fail("recall peer: poll");
        // Goes round again, where the check of the remaining time ends the wait.
        if (rc == 0) continue;
        char c = 0;
        // Reads one byte at a time because no buffer is kept between calls: anything read beyond
        // the line end would be lost to the next call.
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("recall peer: ended unexpectedly");
        if (c == '\n') return line;
        line += c;
    }
}

fs::path freshDir(const std::string& prefix) {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path p = fs::temp_directory_path() / (prefix + std::to_string(rd()));
        // A false result means the folder already exists, so another number is tried. Other errors
        // throw.
        if (fs::create_directory(p)) return p;
    }
    throw std::runtime_error("recall peer: cannot create a record folder");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TestCertificates::TestCertificates(const fs::path& dir) {
    // The same script makes the certificates of the shell-driven tests.
    run({"bash", SVCW_MAKE_CERTIFICATES_SCRIPT, dir.string()});
    // Builds the path pair for one certificate and its key from their common base name. It does
    // not check that the files exist.
    auto identity = [&](const std::string& name) {
        return ServerIdentity{(dir / (name + ".pem")).string(), (dir / (name + ".key")).string()};
    };
    caFile_ = (dir / "ca.pem").string();
    good_ = identity("good");
    untrusted_ = identity("untrusted");
    wrongHost_ = identity("wronghost");
    expired_ = identity("expired");
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string> PeerRequest::header(const std::string& name) const {
    auto same = [](const std::string& a, const std::string& b) {
        // The sizes must be compared first: std::equal takes its length from a and would read past
        // the end of a shorter b.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [n, v] : headers)
        if (same(n, name)) return v;
    // Names match in any letter case, and for a repeated header the loop above returns the first
    // value.
    return std::nullopt;
}

RecallPeer::RecallPeer() : RecallPeer(Options{}) {}

// Whether an identity is given here settles HTTP or HTTPS for the life of the object. The
// constructor returns after the port is known, so url() can be used at once.
RecallPeer::RecallPeer(Options options) : tls_(options.identity.has_value()) {
    recordDir_ = freshDir("svcw-recall-peer-");
    std::vector<std::string> args = {"python3",
                                     "-S",
                                     SVCW_RECALL_PEER_SCRIPT,
                                     "--record-dir",
                                     recordDir_.string(),
                                     "--auto",
                                     std::to_string(options.autoCampaigns),
                                     "--flag",
                                     options.autoFlag};
    // Zero or a negative number leaves the option out.
    if (options.idleCloseSeconds > 0) {
        args.insert(args.end(), {"--idle-close", std::to_string(options.idleCloseSeconds)});
    }
    if (options.identity) {
        args.insert(args.end(),
                    {"--cert", options.identity->certFile, "--key", options.identity->keyFile});
    }
    // Collected after the last insert into args, because growing that vector may move the strings
    // and leave these pointers dangling.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of child processes. A child holding a copy of
    // in[1] would stop the peer from seeing end of input when the destructor closes it. The dup2
    // actions below give the child descriptors 0 and 1 without that flag.
    if (pipe2(in, O_CLOEXEC) != 0) fail("recall peer: pipe");
    if (pipe2(out, O_CLOEXEC) != 0) fail("recall peer: pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. If out[1] stayed open here, a peer that died would look like a
    // slow one, and readLine would wait for its time-out.
    close(in[0]);
    close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
    if (rc != 0) {
        errno = rc;
        fail("recall peer: starting python3");
    }
    pid_ = pid;
    std::string line = readLine(fromPeer_, std::chrono::seconds(60));
    // The first line must start with "PORT ". From "PORT 40123" the text after the five leading
    // characters gives 40123.
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("recall peer: said " + line);
    port_ = std::stoi(line.substr(5));
}

RecallPeer::~RecallPeer() {
    if (toPeer_ >= 0) close(toPeer_);  // end of input ends the peer
    if (pid_ > 0) {
        int status = 0;
        // Allows about five seconds, 100 rounds of 50 ms, for the peer to leave by itself before
        // it is killed.
        for (int i = 0; i < 100; ++i) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            // A negative result means there is no child left to wait for. Setting pid_ to -1 then
            // skips the kill below.
            if (r == pid_ || r < 0) {
                pid_ = -1;
                break;
            }
            usleep(50'000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (fromPeer_ >= 0) close(fromPeer_);
    std::error_code ec;
    // The form with an error code reports a failure there instead of throwing, which a destructor
    // must not do.
    fs::remove_all(recordDir_, ec);
}

std::string RecallPeer::base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string RecallPeer::url(const std::string& path) const {
    return base() + path;
}

void RecallPeer::command(const std::string& json) {
    std::string line = json + "\n";
    size_t done = 0;
    // A pipe may accept just part of the line, so writing goes on from where it stopped.
    while (done < line.size()) {
        ssize_t n = write(toPeer_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("recall peer: write");
        done += static_cast<size_t>(n);
    }
    // Waiting for the answer keeps commands and answers paired; a skipped answer would be taken
    // for that of the next command.
    std::string answer = readLine(fromPeer_, std::chrono::seconds(60));
    if (answer != "OK") throw std::runtime_error("recall peer: answered " + answer);
}

void RecallPeer::push(const PeerResponse& r) {
    // The body travels as hex, so any bytes can be sent, including zeros and broken UTF-8. A
    // missing content type is written as null, which differs from an empty one.
    std::ostringstream j;
    j << "{\"cmd\":\"push\",\"status\":" << r.status << ",\"reason\":" << jsonString(r.reason)
      << ",\"content_type\":" << (r.contentType ? jsonString(*r.contentType) : "null")
      << ",\"body_hex\":\"" << hex(r.body) << "\",\"delay\":" << r.delaySeconds
      << ",\"stall\":" << r.stallSeconds << ",\"stall_after_head\":" << r.stallAfterHeadSeconds
      << ",\"drip\":" << r.dripSeconds << ",\"close\":" << (r.close ? "true" : "false")
      << ",\"chunked\":" << (r.chunked ? "true" : "false")
      << ",\"reset\":" << (r.reset ? "true" : "false");
    if (r.forChassis) j << ",\"chassis\":" << jsonString(*r.forChassis);
    // Headers go as a list of pairs instead of an object, which keeps their order and allows the
    // same name twice.
    j << ",\"headers\":[";
    for (size_t i = 0; i < r.headers.size(); ++i) {
        if (i) j << ",";
        j << "[" << jsonString(r.headers[i].first) << "," << jsonString(r.headers[i].second) << "]";
    }
    j << "]}";
    command(j.str());
}

void RecallPeer::autoAnswer(int campaigns, const std::string& flag) {
    command("{\"cmd\":\"auto\",\"campaigns\":" + std::to_string(campaigns) +
            ",\"flag\":" + jsonString(flag) + "}");
}

void RecallPeer::clear() {
    command("{\"cmd\":\"clear\"}");
}

void RecallPeer::serve(const ServerIdentity& identity) {
    // The scheme was settled in the constructor, so a peer started without an identity cannot be
    // given one later.
    if (!tls_) throw std::logic_error("recall peer: an identity is for an HTTPS peer");
    command("{\"cmd\":\"identity\",\"cert\":" + jsonString(identity.certFile) +
            ",\"key\":" + jsonString(identity.keyFile) + "}");
}

std::vector<PeerConnection> RecallPeer::connections() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(recordDir_))
        if (e.path().extension() == ".conn") files.push_back(e.path());
    // Directory order is unspecified, so the order of the result comes from the file names. They
    // compare as text, where "10" would come before "9".
    std::sort(files.begin(), files.end());
    std::vector<PeerConnection> out;
    for (const auto& file : files) {
        std::istringstream lines(readAll(file));
        std::string word, client;
        int reused = 0;
        // The record is four words. The first and third are labels and are dropped; the second is
        // the client and the fourth is 1 for a reused connection.
        lines >> word >> client >> word >> reused;
        out.push_back({client, reused == 1});
    }
    return out;
}

std::vector<PeerRequest> RecallPeer::requests() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(recordDir_))
        if (e.path().extension() == ".req") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<PeerRequest> out;
    for (const auto& file : files) {
        std::string raw = readAll(file);
        PeerRequest r;
        size_t eol = raw.find('\n');
        // The prefix is 9 characters long. For "# client ab" the line ends at 11, so 11 - 9 = 2
        // characters are taken, "ab".
        r.client = raw.substr(std::string("# client ").size(), eol - 9);
        raw = raw.substr(eol + 1);
        size_t headEnd = raw.find("\r\n\r\n");
        // Keeps the line end of the last header but not the blank line. The body starts after the
        // four characters of the separator and is taken over unchanged.
        r.rawHead = raw.substr(0, headEnd + 2);
        r.body = headEnd == std::string::npos ? "" : raw.substr(headEnd + 4);
        std::istringstream lines(r.rawHead);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            // getline removes the line feed and leaves the carriage return, which would otherwise
            // end up in the values.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (first) {
                r.requestLine = line;
                first = false;
                continue;
            }
            size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            // Drops the spaces after the colon; a value of nothing but spaces becomes empty. Names
            // keep the letter case they were sent with, so look them up through header().
            value.erase(0, value.find_first_not_of(' '));
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

std::string soapEnvelope(const std::string& bodyContent) {
    // The content is inserted as it stands, so callers pass finished XML and escape their own
    // text.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<soapenv:Body>" +
           bodyContent + "</soapenv:Body></soapenv:Envelope>";
}

std::string recallResponse(const std::string& items) {
    return soapEnvelope("<obterRecallsResponse><obterRecallsReturn>" + items +
                        "</obterRecallsReturn></obterRecallsResponse>");
}

std::string soapFault(const std::string& faultCode, const std::string& faultString,
                      const std::string& detail) {
    // An empty detail leaves the element out altogether. The code and text are not escaped here
    // either.
    return soapEnvelope("<soapenv:Fault><faultcode>" + faultCode + "</faultcode><faultstring>" +
                        faultString + "</faultstring>" +
                        (detail.empty() ? "" : "<detail>" + detail + "</detail>") +
                        "</soapenv:Fault>");
}

}  // namespace svcw::test
