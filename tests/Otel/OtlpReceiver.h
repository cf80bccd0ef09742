#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Otel/HttpSender.h"

// An OTLP/HTTP receiver on 127.0.0.1 for tests: records every POST and answers with the
// status it is told, or with what its handler says.
class OtlpReceiver {
 public:
  struct Request {
    std::string path;
    std::string contentType;
    std::string contentEncoding;
    httplib::Headers headers;
    std::string body;
    int status = 0;  // the answer given
  };

  OtlpReceiver() {
    server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Request request{req.path,
                      req.get_header_value("Content-Type"),
                      req.get_header_value("Content-Encoding"),
                      req.headers,
                      req.body,
                      0};
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        handler = handler_;
      }
      // The handler may wait (for another request, say): it runs outside the lock.
      int status = handler ? handler(request) : status_.load();
      std::lock_guard lock(mutex_);
      request.status = status;
      requests_.push_back(std::move(request));
      res.status = status;
      for (const auto& [name, value] : answerHeaders_) res.set_header(name, value);
    });
    // One answer per connection: the sender's session pools connections, and an idle one
    // would hold the receiver's stop until its keep-alive time had passed.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~OtlpReceiver() {
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void setStatus(int status) { status_ = status; }
  // Decides the answer to each request (the body as it arrived, decompressed).
  using Handler = std::function<int(const Request&)>;
  void setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Header fields sent with every later answer.
  void setAnswerHeaders(httplib::Headers headers) {
    std::lock_guard lock(mutex_);
    answerHeaders_ = std::move(headers);
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> status_{200};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  httplib::Headers answerHeaders_;
  Handler handler_;
  std::thread thread_;
};

// Passes requests on to the platform's sender and keeps the bodies as they went out (the
// receiver sees them already decompressed).
class RecordingSender final : public ztk::platform::otel::HttpSender {
 public:
  ztk::platform::otel::HttpResponse post(const ztk::platform::otel::HttpRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(request.body);
    }
    return inner_->post(request);
  }
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  std::shared_ptr<ztk::platform::otel::HttpSender> inner_ = ztk::platform::otel::HttpSender::makeDefault();
  mutable std::mutex mutex_;
  std::vector<std::string> bodies_;
};

// Decompresses a recorded body with gzip and prints it with protoc as `type` of the project's
// schema; the text form, or "" when either tool failed.
inline std::string decodeWithProtoc(const std::string& gzippedBody, const std::string& type, const std::string& proto) {
  char path[] = "/tmp/ztk_otlp_body_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  ::close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << gzippedBody;
  }
  std::string textPath = std::string(path) + ".txt";
  std::string command = "gzip -dc < " + std::string(path) + " | " ZTK_PROTOC " --decode=" + type +
                        " -I " ZTK_OTEL_PROTO_DIR " " + proto + " > " + textPath;
  int status = std::system(command.c_str());
  std::ifstream in(textPath);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  std::remove(textPath.c_str());
  if (status != 0) return "";
  // One line: every line break with its indentation becomes one space.
  std::string flat;
  bool gap = false;
  for (char c : text.str()) {
    if (c == '\n') {
      gap = true;
    } else if (gap && c == ' ') {
      continue;
    } else {
      if (gap) flat.push_back(' ');
      gap = false;
      flat.push_back(c);
    }
  }
  return flat;
}
