#pragma once
// What the publisher needs of an MQTT client, so that the logic tests can stand in for the
// network. Used from one thread only: the publisher's own.
#include <memory>
#include <string>
#include <vector>

namespace orb {

struct MqttConnectOptions {
  std::string Host;
  int Port = 1883;
  bool Tls = false;
  std::string CaFile;
  std::string User;
  std::string Password;
  std::string ClientId;
  std::string WillTopic;
  std::string WillPayload;
  int KeepAliveSeconds = 30;
};

struct MqttEvent {
  // Refused: the broker would not take us. Rejected: this side would not go on, for a reason in
  // the settings or in the broker's certificate (not trusted, for another host name, no usable CA
  // file). Lost: the network or the system failed.
  enum class Kind { Connected, Refused, Rejected, Lost, Acked };
  Kind What = Kind::Lost;
  int Mid = 0;         // Acked: the message id Publish gave
  std::string Reason;  // Refused, Rejected and Lost: the broker's or the system's words
};

class MqttClient {
 public:
  virtual ~MqttClient() = default;
  // Starts a new session; anything an earlier one still had in flight is dropped (the caller
  // keeps what must not be lost). False when it could not even begin; failure then says why (Lost
  // or Rejected, with the words).
  virtual bool Open(const MqttConnectOptions& options, MqttEvent& failure) = 0;
  // Ends the session, politely when it is connected.
  virtual void Close() = 0;
  // Hands a message to the session; false when it is not connected.
  virtual bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) = 0;
  // Network input and output for at most timeoutMs, and what happened meanwhile.
  virtual std::vector<MqttEvent> Run(int timeoutMs) = 0;
};

// The client this build publishes with, or none when it was built without one (no libmosquitto for
// its target); why, in words, goes to unavailable.
std::unique_ptr<MqttClient> MakeMqttClient(std::string& unavailable);

}  // namespace orb
