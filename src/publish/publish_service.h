#pragma once
// Publishing as the program runs it: the settings from BaseSetpoint.ini, the disk queue in the
// program folder, a libmosquitto client and the publisher's own thread, so that the window and
// the poll never wait for the network or the disk queue.
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "publish/mqtt_client.h"
#include "publish/publisher.h"

namespace orb {

class PublishService {
 public:
  // The thread starts at once, with the client given (MakeMqttClient's).
  PublishService(const PublishSettings& settings, const std::filesystem::path& programFolder,
                 std::unique_ptr<MqttClient> client);
  // Stops the thread: what was posted is on disk, a connected station has said "offline".
  ~PublishService();
  PublishService(const PublishService&) = delete;
  PublishService& operator=(const PublishService&) = delete;

  Publisher& Messages() { return *publisher_; }
  const Publisher& Messages() const { return *publisher_; }
  const PublishSettings& Settings() const { return settings_; }

 private:
  PublishSettings settings_;
  std::unique_ptr<MqttClient> client_;
  std::unique_ptr<DiskQueue> queue_;
  std::unique_ptr<Publisher> publisher_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orb
