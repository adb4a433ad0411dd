#include "publish/mosquitto_client.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace orb {

namespace {

std::once_flag libraryInit;

std::string ConnackText(int code) {
  switch (code) {
    case 1: return "protocol version refused";
    case 2: return "client id refused";
    case 3: return "broker unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
    default: return "connection refused (" + std::to_string(code) + ")";
  }
}

bool IsIpAddress(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  if (address == nullptr) return false;
  ASN1_OCTET_STRING_free(address);
  return true;
}

}  // namespace

// The OpenSSL context of one session and what its certificate check found.
struct MosquittoClient::Tls {
  SSL_CTX* Context = nullptr;
  std::string Host;
  std::string CaFile;
  long VerifyError = X509_V_OK;  // the first failure of the certificate check
  std::string LibraryError;      // the TLS library's last words, as libmosquitto logged them

  ~Tls() {
    if (Context != nullptr) SSL_CTX_free(Context);
  }

  static int OnVerify(int ok, X509_STORE_CTX* store) {
    if (ok == 0) {
      auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
      auto* self = ssl != nullptr ? static_cast<Tls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
      if (self != nullptr && self->VerifyError == X509_V_OK) self->VerifyError = X509_STORE_CTX_get_error(store);
    }
    return ok;
  }

  // The certificate check's failure in words; empty when it did not fail.
  std::string VerifyWords() const {
    if (VerifyError == X509_V_OK) return {};
    const std::string library = X509_verify_cert_error_string(VerifyError);
    switch (VerifyError) {
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "host name does not match the broker's certificate: it is not for " + Host;
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_CERT_UNTRUSTED:
      case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "certificate not trusted: " + library + " (checked against " +
               (CaFile.empty() ? std::string("the system's CA certificates") : "CA file " + CaFile) + ")";
      default:
        return "the broker's certificate was refused: " + library;
    }
  }
};

MosquittoClient::MosquittoClient() {
  // Cleaned up by the system at exit: other clients may still be in use until then.
  std::call_once(libraryInit, [] { mosquitto_lib_init(); });
}

MosquittoClient::~MosquittoClient() { Destroy(); }

void MosquittoClient::Destroy() {
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  tls_.reset();  // after the handle, which uses its context until then
  connected_ = false;
}

namespace {

// An OpenSSL context that checks the broker's certificate against the CA file (or the system's
// CA certificates) and its name against the host; nullptr with the reason when it cannot be made.
SSL_CTX* MakeContext(const MqttConnectOptions& options, void* owner, std::string& reason) {
  if (!options.CaFile.empty()) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(options.CaFile, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
      reason = "CA file missing: " + options.CaFile;
      return nullptr;
    }
    if (ec || !std::filesystem::is_regular_file(status)) {
      reason = "CA file unreadable: " + options.CaFile + ": " + (ec ? ec.message() : "not a regular file");
      return nullptr;
    }
    std::FILE* probe = std::fopen(options.CaFile.c_str(), "rb");
    if (probe == nullptr) {
      reason = "CA file unreadable: " + options.CaFile + ": " + std::generic_category().message(errno);
      return nullptr;
    }
    std::fclose(probe);
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    reason = "TLS cannot be set up: out of memory";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION);
  ERR_clear_error();
  const int loaded = options.CaFile.empty() ? SSL_CTX_set_default_verify_paths(context)
                                            : SSL_CTX_load_verify_locations(context, options.CaFile.c_str(), nullptr);
  if (loaded != 1) {
    reason = options.CaFile.empty() ? "the system's CA certificates cannot be loaded"
                                    : "CA file unreadable: " + options.CaFile + ": no certificate in PEM form in it";
    ERR_clear_error();
    SSL_CTX_free(context);
    return nullptr;
  }
  // The peer is always checked, its name included; the context's parameters pass to every
  // connection made from it.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int named = IsIpAddress(options.Host) ? X509_VERIFY_PARAM_set1_ip_asc(param, options.Host.c_str())
                                              : X509_VERIFY_PARAM_set1_host(param, options.Host.c_str(), 0);
  if (named != 1) {
    reason = "TLS cannot check the host name " + options.Host;
    SSL_CTX_free(context);
    return nullptr;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &MosquittoClient::Tls::OnVerify);
  SSL_CTX_set_app_data(context, owner);
  return context;
}

}  // namespace

bool MosquittoClient::Open(const MqttConnectOptions& options, MqttEvent& failure) {
  // A new handle for each session: the library would otherwise resend what the last one had in
  // flight, and the disk queue sends it again anyway.
  Destroy();
  events_.clear();
  lostReported_ = false;
  failure = {MqttEvent::Kind::Lost, 0, {}};
  if (options.Tls) {
    tls_ = std::make_unique<Tls>();
    tls_->Host = options.Host;
    tls_->CaFile = options.CaFile;
    tls_->Context = MakeContext(options, tls_.get(), failure.Reason);
    if (tls_->Context == nullptr) {
      failure.What = MqttEvent::Kind::Rejected;
      tls_.reset();
      return false;
    }
  }
  mosq_ = mosquitto_new(options.ClientId.c_str(), true, this);
  if (mosq_ == nullptr) {
    failure.Reason = errno == EINVAL ? "the client id is not usable" : "out of memory";
    tls_.reset();
    return false;
  }
  mosquitto_connect_callback_set(mosq_, &MosquittoClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MosquittoClient::OnDisconnect);
  mosquitto_publish_callback_set(mosq_, &MosquittoClient::OnPublish);
  mosquitto_log_callback_set(mosq_, &MosquittoClient::OnLog);
  int rc = MOSQ_ERR_SUCCESS;
  if (!options.User.empty()) {
    rc = mosquitto_username_pw_set(mosq_, options.User.c_str(),
                                   options.Password.empty() ? nullptr : options.Password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && !options.WillTopic.empty()) {
    rc = mosquitto_will_set(mosq_, options.WillTopic.c_str(), static_cast<int>(options.WillPayload.size()),
                            options.WillPayload.data(), 1, true);
  }
  if (rc == MOSQ_ERR_SUCCESS && tls_) {
    // Our own context, used as it is: the library adds no checks of its own to it.
    rc = mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, tls_->Context);
  }
  // Without waiting for the TCP handshake: an unreachable broker must not hold up this thread (or
  // the program's exit) for the system's connect timeout; the publisher gives up after its own.
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_connect_async(mosq_, options.Host.c_str(), options.Port, options.KeepAliveSeconds);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    failure = Failure(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : std::string(mosquitto_strerror(rc)));
    Destroy();
    return false;
  }
  return true;
}

void MosquittoClient::Close() {
  if (mosq_ != nullptr && connected_) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop(mosq_, 100, 1);
  }
  Destroy();
}

bool MosquittoClient::Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) {
  if (mosq_ == nullptr || !connected_) return false;
  return mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                           retain) == MOSQ_ERR_SUCCESS;
}

std::vector<MqttEvent> MosquittoClient::Run(int timeoutMs) {
  if (mosq_ == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return {};
  }
  const int rc = mosquitto_loop(mosq_, timeoutMs, 1);
  if (rc != MOSQ_ERR_SUCCESS && !lostReported_) {
    lostReported_ = true;
    connected_ = false;
    events_.push_back(Failure(rc == MOSQ_ERR_ERRNO && errno != 0 ? std::string(std::strerror(errno))
                                                                  : std::string(mosquitto_strerror(rc))));
  }
  std::vector<MqttEvent> out;
  out.swap(events_);
  return out;
}

MqttEvent MosquittoClient::Failure(const std::string& fallback) const {
  if (tls_) {
    if (std::string words = tls_->VerifyWords(); !words.empty()) return {MqttEvent::Kind::Rejected, 0, words};
    if (!tls_->LibraryError.empty()) return {MqttEvent::Kind::Lost, 0, "TLS handshake failed: " + tls_->LibraryError};
  }
  return {MqttEvent::Kind::Lost, 0, fallback};
}

void MosquittoClient::OnConnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MosquittoClient*>(self);
  if (code == 0) {
    client->connected_ = true;
    client->events_.push_back({MqttEvent::Kind::Connected, 0, {}});
  } else {
    client->lostReported_ = true;
    client->events_.push_back({MqttEvent::Kind::Refused, 0, ConnackText(code)});
  }
}

void MosquittoClient::OnDisconnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MosquittoClient*>(self);
  client->connected_ = false;
  if (code != 0 && !client->lostReported_) {
    client->lostReported_ = true;
    client->events_.push_back(client->Failure("connection lost"));
  }
}

void MosquittoClient::OnPublish(mosquitto*, void* self, int mid) {
  static_cast<MosquittoClient*>(self)->events_.push_back({MqttEvent::Kind::Acked, mid, {}});
}

void MosquittoClient::OnLog(mosquitto*, void* self, int level, const char* text) {
  // "OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number": the words after the
  // last colon are the reason.
  auto* client = static_cast<MosquittoClient*>(self);
  if (level != MOSQ_LOG_ERR || !client->tls_ || text == nullptr) return;
  const std::string line(text);
  if (!line.starts_with("OpenSSL Error")) return;
  const std::size_t colon = line.find_last_of(':');
  if (client->tls_->LibraryError.empty()) {
    client->tls_->LibraryError = colon == std::string::npos ? line : line.substr(colon + 1);
  }
}

std::unique_ptr<MqttClient> MakeMqttClient(std::string&) { return std::make_unique<MosquittoClient>(); }

}  // namespace orb
