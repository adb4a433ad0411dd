// Plays N stations into an MQTT broker at a station's real rates, with the payloads of the
// station's own payload code: the retained status once at the start, a live message once a
// second (each station at its own place in the second) and a minute message at second 7 of each
// minute from that minute's samples. Values drift slowly around a level of each station's own,
// so that the stations spread over every heat-stress level.
//
//   site_load --port P [--host H] [--stations N] [--names a,b,c] [--prefix orb] [--seconds S]
//             [--connections C] [--silent K] [--publish-log FILE] [--record DIR] [--user U
//             --password-file F]
//
// --silent K: the last K stations say "sensor silent" and send no values. --publish-log: a line
// per live message, "station time ms-since-epoch" taken just before it is handed to the
// connection. --record DIR: each station's minute rows also go to DIR/<station>/RT_yyyymmdd.RCD
// through the station's row writer, to compare with an office's archive. SIGTERM or SIGINT end it
// as a station ends: each station says "offline" (retained) and the connections close politely.
#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "monitor/record_files.h"
#include "publish/payloads.h"
#include "publish/publish_settings.h"

namespace {

std::atomic<bool> stopping{false};

void OnSignal(int) { stopping = true; }

struct Options {
  std::string Host = "127.0.0.1";
  int Port = 1883;
  int Stations = 10;
  std::vector<std::string> Names;
  std::string Prefix = "orb";
  double Seconds = 0;  // 0: until a signal
  int Connections = 0;
  int Silent = 0;
  std::string PublishLog;
  std::string Record;
  std::string User;
  std::string PasswordFile;
};

int Usage() {
  std::fprintf(stderr,
               "usage: site_load --port P [--host H] [--stations N] [--names a,b,c] [--prefix orb] [--seconds S]\n"
               "                 [--connections C] [--silent K] [--publish-log FILE] [--record DIR]\n"
               "                 [--user U --password-file F]\n");
  return 2;
}

// Sums, extremes and counts of the seven main quantities over one minute, as the station's
// statistics keep them (in double, the averages then stored as float).
struct MinuteSums {
  int Samples = 0;
  double Sum[7] = {};
  float Max[7] = {};
  float Min[7] = {};
};

constexpr float orb::MeasurementRecord::*kFields[7] = {
    &orb::MeasurementRecord::AirTemp,     &orb::MeasurementRecord::Humidity,    &orb::MeasurementRecord::GlobeTemp,
    &orb::MeasurementRecord::WbgtOutdoor, &orb::MeasurementRecord::WbgtIndoor,  &orb::MeasurementRecord::AbsHumidity,
    &orb::MeasurementRecord::DewPoint};

struct Station {
  std::string Name;
  mosquitto* Connection = nullptr;
  double Base = 25;
  double Phase = 0;
  long long OffsetMs = 0;  // its place in each second
  bool Silent = false;
  MinuteSums Minute;
  long long LastMinute = -1;
};

orb::MeasurementRecord ValuesAt(const Station& s, double t) {
  const double wave = std::sin(2 * std::numbers::pi * (t / 900.0 + s.Phase));
  const double wbgt = s.Base + 0.9 * wave;
  orb::MeasurementRecord r;
  r.Measuring = 1;
  r.WbgtOutdoor = static_cast<float>(wbgt);
  r.WbgtIndoor = static_cast<float>(wbgt - 1.3);
  r.AirTemp = static_cast<float>(wbgt + 3.4 + 0.3 * wave);
  r.Humidity = static_cast<float>(62 + 9 * std::sin(2 * std::numbers::pi * (t / 1300.0 + s.Phase)));
  r.GlobeTemp = static_cast<float>(wbgt + 7.9);
  r.AbsHumidity = static_cast<float>(14.2 + 0.5 * wave);
  r.DewPoint = static_cast<float>(19.6 + 0.6 * wave);
  // The fields the live and minute payloads do not carry stay missing.
  r.Missing = orb::kAllFieldsMissing;
  for (float orb::MeasurementRecord::*f : kFields) r.SetMissing(f, false);
  return r;
}

void Publish(mosquitto* connection, const std::string& topic, const std::string& payload, int qos, bool retain) {
  mosquitto_publish(connection, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(Usage());
      }
      return argv[++i];
    };
    if (a == "--host") o.Host = next();
    else if (a == "--port") o.Port = std::atoi(next().c_str());
    else if (a == "--stations") o.Stations = std::atoi(next().c_str());
    else if (a == "--names") {
      const std::string list = next();
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) o.Names.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (a == "--prefix") o.Prefix = next();
    else if (a == "--seconds") o.Seconds = std::atof(next().c_str());
    else if (a == "--connections") o.Connections = std::atoi(next().c_str());
    else if (a == "--silent") o.Silent = std::atoi(next().c_str());
    else if (a == "--publish-log") o.PublishLog = next();
    else if (a == "--record") o.Record = next();
    else if (a == "--user") o.User = next();
    else if (a == "--password-file") o.PasswordFile = next();
    else return Usage();
  }
  if (!o.Names.empty()) o.Stations = static_cast<int>(o.Names.size());
  if (o.Stations < 1) return Usage();
  // Each station its own connection (and its own last will) up to 50; beyond, they share.
  if (o.Connections <= 0) o.Connections = std::min(o.Stations, 50);
  o.Connections = std::min(o.Connections, o.Stations);
  std::optional<std::string> password;
  if (!o.PasswordFile.empty()) {
    password = orb::ReadPasswordFile(o.PasswordFile);
    if (!password) {
      std::fprintf(stderr, "cannot read %s\n", o.PasswordFile.c_str());
      return 1;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  mosquitto_lib_init();

  const orb::SystemClock clock;
  const orb::HeatStressSettings heat;
  // Levels from danger down to almost safe in turn, each station a little apart from the last.
  const double kBases[] = {32.2, 29.4, 26.3, 22.8, 18.5};
  std::vector<Station> stations(static_cast<std::size_t>(o.Stations));
  for (int i = 0; i < o.Stations; ++i) {
    Station& s = stations[static_cast<std::size_t>(i)];
    char name[32];
    std::snprintf(name, sizeof name, "st%04d", i + 1);
    s.Name = o.Names.empty() ? name : o.Names[static_cast<std::size_t>(i)];
    s.Base = kBases[i % 5] + 0.37 * ((i / 5) % 4);
    s.Phase = std::fmod(i * 0.6180339887, 1.0);
    s.OffsetMs = static_cast<long long>(i) * 1000 / o.Stations;
    s.Silent = i >= o.Stations - o.Silent;
  }

  std::vector<mosquitto*> connections;
  for (int c = 0; c < o.Connections; ++c) {
    const std::string id = "orb-load-" + std::to_string(::getpid()) + "-" + std::to_string(c);
    mosquitto* m = mosquitto_new(id.c_str(), true, nullptr);
    if (m == nullptr) return 1;
    if (!o.User.empty()) mosquitto_username_pw_set(m, o.User.c_str(), password ? password->c_str() : nullptr);
    if (o.Connections == o.Stations) {
      const std::string will = o.Prefix + "/" + stations[static_cast<std::size_t>(c)].Name + "/status";
      const std::string offline = orb::OfflinePayload();
      mosquitto_will_set(m, will.c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
    }
    mosquitto_max_inflight_messages_set(m, 0);
    if (mosquitto_connect(m, o.Host.c_str(), o.Port, 30) != MOSQ_ERR_SUCCESS) {
      std::fprintf(stderr, "cannot connect to %s:%d\n", o.Host.c_str(), o.Port);
      return 1;
    }
    mosquitto_loop_start(m);
    connections.push_back(m);
  }
  for (std::size_t i = 0; i < stations.size(); ++i) stations[i].Connection = connections[i % connections.size()];

  std::FILE* log = o.PublishLog.empty() ? nullptr : std::fopen(o.PublishLog.c_str(), "w");
  {
    const orb::DayCount now = clock.Now();
    for (const Station& s : stations) {
      Publish(s.Connection, o.Prefix + "/" + s.Name + "/status",
              orb::OnlinePayload(s.Silent ? "sensor silent" : "collecting", now, orb::LocalUtcOffsetMinutes(now)), 1,
              true);
    }
  }

  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  const auto start = system_clock::now();
  // Second by second, each station at its place in the second (the stations are in that order).
  long long second = std::chrono::duration_cast<milliseconds>(start.time_since_epoch()).count() / 1000 + 1;
  while (!stopping) {
    if (o.Seconds > 0 && system_clock::now() - start > std::chrono::duration<double>(o.Seconds)) break;
    for (Station& s : stations) {
      std::this_thread::sleep_until(system_clock::time_point(milliseconds(second * 1000 + s.OffsetMs)));
      if (stopping) break;
      if (s.Silent) continue;
      const orb::DayCount t = clock.Now();
      const int offset = orb::LocalUtcOffsetMinutes(t);
      const orb::MeasurementRecord v = ValuesAt(s, static_cast<double>(second));
      // The minute's row at second 7, from the samples before it.
      const orb::DateTimeFields f = orb::DecodeDateTime(t);
      const long long minute = second / 60;
      if (f.Second >= 7 && s.LastMinute != minute && s.Minute.Samples > 0) {
        s.LastMinute = minute;
        orb::MeasurementRecord avg = v;
        orb::MeasurementRecord max = v;
        orb::MeasurementRecord min = v;
        for (int q = 0; q < 7; ++q) {
          avg.*kFields[q] = static_cast<float>(s.Minute.Sum[q] / s.Minute.Samples);
          max.*kFields[q] = s.Minute.Max[q];
          min.*kFields[q] = s.Minute.Min[q];
        }
        Publish(s.Connection, o.Prefix + "/" + s.Name + "/minute",
                orb::MinutePayload(t, offset, false, s.Minute.Samples, avg, max, min), 1, false);
        if (!o.Record.empty()) {
          const std::filesystem::path folder = std::filesystem::path(o.Record) / s.Name;
          std::filesystem::create_directories(folder);
          const auto& header = orb::MinuteHeaderPair(orb::RecordLayout::Short);
          const std::filesystem::path file = folder / ("RT_" + orb::FormatDateTime("yyyymmdd", t) + ".RCD");
          orb::AppendDayFileLines(file, {header.begin(), header.end()},
                                  {orb::MinuteRow(orb::RecordLayout::Short, t, avg, max, min)});
        }
        s.Minute = MinuteSums{};
      }
      for (int q = 0; q < 7; ++q) {
        const float x = v.*kFields[q];
        s.Minute.Sum[q] += static_cast<double>(x);
        if (s.Minute.Samples == 0 || x > s.Minute.Max[q]) s.Minute.Max[q] = x;
        if (s.Minute.Samples == 0 || x < s.Minute.Min[q]) s.Minute.Min[q] = x;
      }
      ++s.Minute.Samples;
      const std::optional<std::string> payload = orb::LivePayload(v, heat, t, offset);
      if (log != nullptr) {
        const long long at =
            std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        std::fprintf(log, "%s %s %lld\n", s.Name.c_str(), orb::IsoLocalTime(t, offset).c_str(), at);
      }
      Publish(s.Connection, o.Prefix + "/" + s.Name + "/live", *payload, 0, true);
    }
    ++second;
  }
  // As a station that is closed: "offline", retained, then a polite goodbye.
  for (const Station& s : stations) Publish(s.Connection, o.Prefix + "/" + s.Name + "/status", orb::OfflinePayload(), 1, true);
  std::this_thread::sleep_for(milliseconds(300));
  for (mosquitto* m : connections) {
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
  }
  if (log != nullptr) std::fclose(log);
  mosquitto_lib_cleanup();
  return 0;
}
