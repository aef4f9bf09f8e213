#pragma once

// The failures of a recall web-service call, each a std::runtime_error whose what() is the
// exact message of the failure.

#include <stdexcept>
#include <string>

namespace svcw {

class ESoapError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// HTTP-layer failures, refused status codes and content types, invalid URLs. StatusCode is the
// HTTP layer's error code or the HTTP status code (0 where there is none).
class ESOAPHTTPException : public ESoapError {
  public:
    ESOAPHTTPException(const std::string& message, int statusCode)
        : ESoapError(message), StatusCode(statusCode) {}
    int StatusCode;
};

// A SOAP fault sent by the peer.
class ERemotableException : public ESoapError {
  public:
    ERemotableException(const std::string& message, std::string faultCode, std::string faultActor,
                        std::string faultDetail)
        : ESoapError(message),
          FaultCode(std::move(faultCode)),
          FaultActor(std::move(faultActor)),
          FaultDetail(std::move(faultDetail)) {}
    std::string FaultCode;
    std::string FaultActor;
    std::string FaultDetail;
};

// A response body that is not well-formed XML.
class EDOMParseError : public ESoapError {
  public:
    using ESoapError::ESoapError;
};

}  // namespace svcw
