#include "publish/publish_service.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>


namespace orb {

namespace {
// How long one round of the thread waits for the network: the longest a posted minute waits.
constexpr int kRunTimeoutMs = 100;
}  // namespace

PublishService::PublishService(const PublishSettings& settings, const std::filesystem::path& programFolder,
                               std::unique_ptr<MqttClient> client)
    : settings_(settings),
      client_(std::move(client)),
      queue_(std::make_unique<DiskQueue>(programFolder / "Publish", DiskQueue::kDefaultCapacity)) {
  std::vector<TopicMessage> discovery;
  if (settings_.Discovery) discovery = DiscoveryMessages(settings_);
  publisher_ = std::make_unique<Publisher>(settings_, *client_, *queue_, std::move(discovery));
  // The queue's own log lines go where the publisher's go.
  *queue_ = DiskQueue(programFolder / "Publish", DiskQueue::kDefaultCapacity,
                      [p = publisher_.get()](const std::string& line) { p->PostLog(line); });
  thread_ = std::thread([this] {
    const auto start = std::chrono::steady_clock::now();
    // An exception here would end the whole program, collection and recording with it: it is
    // said once (for each kind) and the thread goes on after a pause.
    std::string lastFault;
    const auto guarded = [&](const auto& step) {
      try {
        step();
      } catch (const std::exception& e) {
        if (e.what() != lastFault) publisher_->PostLog(std::string("MQTT 送信で予期しないエラーが起きました: ") + e.what());
        lastFault = e.what();
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    };
    while (!stop_.load()) {
      guarded([&] {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        publisher_->Step(now, kRunTimeoutMs);
      });
    }
    guarded([&] { publisher_->Shutdown(); });
  });
}

PublishService::~PublishService() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace orb
