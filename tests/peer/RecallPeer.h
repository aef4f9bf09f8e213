#pragma once

// A real local stand-in for the recall web service (tests/peer/recall_peer.py), run as a child
// process on 127.0.0.1, plus test certificates made with the openssl command line.
//
//     svcw::test::RecallPeer peer;                       // plain HTTP
//     peer.push({.status = 200, .body = svcw::test::soapEnvelope("<x/>")});
//     ... call peer.url() ...
//     auto received = peer.requests();
//
//     svcw::test::TestCertificates certs(tmp.path());    // CA and server certificates
//     svcw::test::RecallPeer tls({.identity = certs.good()});
//     ... with CAFile = certs.caFile() ...

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace svcw::test {

// A server certificate and its key (PEM files).
struct ServerIdentity {
    std::string certFile;
    std::string keyFile;
};

// Generates, into dir: a test CA (trusted through caFile()), and server identities for
// 127.0.0.1/localhost signed by it (good), by another CA nobody trusts (untrusted), for another
// host name (wrongHost) and one that expired long ago (expired).
class TestCertificates {
  public:
    explicit TestCertificates(const std::filesystem::path& dir);
    const std::string& caFile() const { return caFile_; }
    const ServerIdentity& good() const { return good_; }
    const ServerIdentity& untrusted() const { return untrusted_; }
    const ServerIdentity& wrongHost() const { return wrongHost_; }
    const ServerIdentity& expired() const { return expired_; }

  private:
    std::string caFile_;
    ServerIdentity good_, untrusted_, wrongHost_, expired_;
};

// One scripted answer. contentType std::nullopt sends no Content-Type header.
struct PeerResponse {
    int status = 200;
    std::string reason = "OK";
    std::optional<std::string> contentType = std::string("text/xml; charset=utf-8");
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    double delaySeconds = 0;           // wait before answering
    double stallSeconds = 0;           // read the request, then send nothing for this long
    double stallAfterHeadSeconds = 0;  // send the status line and headers, then nothing
    bool close = false;                // close the connection after the answer
    bool chunked = false;              // send the body chunked, without Content-Length
    double dripSeconds = 0;  // send the answer a byte at a time, this long after each byte
    bool reset = false;      // read the request, then reset the connection without an answer
    // Set: the answer is kept for the first request that asks about this chassis, whenever it
    // comes (several in flight); the requests for other chassis take the other answers in order.
    std::optional<std::string> forChassis;
};

// One request as the peer received it.
struct PeerRequest {
    std::string client;       // "127.0.0.1:<port>": tells connections apart
    std::string requestLine;  // "POST /path HTTP/1.1"
    std::string rawHead;      // request line and headers exactly as received, CR LF kept
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    // First header of that name (case-insensitive), std::nullopt if none.
    std::optional<std::string> header(const std::string& name) const;
};

// One connection the peer accepted.
struct PeerConnection {
    std::string client;          // "127.0.0.1:<port>", as in PeerRequest::client
    bool sessionReused = false;  // the client resumed an earlier TLS session
};

class RecallPeer {
  public:
    struct Options {
        std::optional<ServerIdentity> identity;  // HTTPS with this certificate, else HTTP
        int autoCampaigns = -1;                  // >= 0: answer every call with N campaigns
        std::string autoFlag = "S";
        double idleCloseSeconds = 0;  // > 0: close kept-alive connections idle this long
    };

    RecallPeer();
    explicit RecallPeer(Options options);
    ~RecallPeer();
    RecallPeer(const RecallPeer&) = delete;
    RecallPeer& operator=(const RecallPeer&) = delete;

    int port() const { return port_; }
    // "http(s)://127.0.0.1:<port>"
    std::string base() const;
    // base() followed by the service's path (or the given path).
    std::string url(const std::string& path = kServicePath) const;

    void push(const PeerResponse& response);
    void autoAnswer(int campaigns, const std::string& flag = "S");
    void clear();
    // HTTPS: connections accepted from now on present this identity from a fresh TLS context,
    // as a peer restarted on the same port would (no earlier TLS session resumes).
    void serve(const ServerIdentity& identity);
    // Every request received so far, oldest first.
    std::vector<PeerRequest> requests() const;
    // Every connection accepted so far, oldest first.
    std::vector<PeerConnection> connections() const;

    static constexpr const char* kServicePath =
        "/services/RecallISSService_SearchWarrantyRecallV2Proxy";

  private:
    void command(const std::string& json);

    bool tls_ = false;
    int pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    int port_ = 0;
    std::filesystem::path recordDir_;
};

// A SOAP 1.1 envelope around the given Body content.
std::string soapEnvelope(const std::string& bodyContent);
// A whole obterRecalls response whose return element holds the given item elements.
std::string recallResponse(const std::string& items);
// A SOAP 1.1 fault response.
std::string soapFault(const std::string& faultCode, const std::string& faultString,
                      const std::string& detail = "");

}  // namespace svcw::test
