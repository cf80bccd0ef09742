#include "LocalBackend/LocalServer.h"

#include <httplib.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

#include "LocalBackend/SocketServer.h"
#include "LocalBackend/TestCertificates.h"

namespace ztk::backend {

namespace {
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Runs each connection on a thread of its own, as a fixed pool would, but starts a thread
// only when no started one is free, up to `limit` at once. Most servers see one or two
// connections in their life; a pool of 64 started at once costs every test 64 thread starts
// and stops, a good share of its time under the sanitizers.
class GrowingThreadPool final : public httplib::TaskQueue {
 public:
  explicit GrowingThreadPool(std::size_t limit) : limit_(limit) {}

  // The server calls enqueue() and then shutdown() from its one listening thread.
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < limit_) {
      threads_.emplace_back([this] { work(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      // Jobs queued before the stop still run, as with the library's own pool.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};
}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

struct LocalServer::Impl {
  std::unique_ptr<httplib::Server> server;
  int listeningSocket = -1;  // as the library made it, for start() to widen its backlog
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Route> routes;
  Route fallback;
  std::vector<RecordedRequest> requests;

  void handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    auto question = request.target.find('?');
    recorded.rawPath = request.target.substr(0, question);
    if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(lower(name), value);
    recorded.body = request.body;
    recorded.remotePort = request.remote_port;
    Route route;
    {
      std::lock_guard lock(mutex);
      requests.push_back(recorded);
      if (auto it = routes.find(request.path); it != routes.end()) route = it->second;
      if (!route) route = fallback;
    }
    if (!route) {
      response.status = 404;
      response.set_content("no route", "text/plain");
      return;
    }
    ScriptedAnswer answer = route(recorded);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.headers.emplace(name, value);
    response.body = std::move(answer.body);
    if (!response.has_header("Content-Type")) response.set_header("Content-Type", answer.contentType);
  }
};

LocalServer::LocalServer(Options options)
    : impl_(std::make_unique<Impl>()), tls_(options.tls), requestedPort_(options.port) {
  if (tls_) {
    const auto& certificates = TestCertificates::shared();
    impl_->server = std::make_unique<httplib::SSLServer>(certificates.serverCertificatePath.c_str(),
                                                         certificates.serverKeyPath.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  if (!impl_->server->is_valid()) throw std::runtime_error("the local server cannot be set up");
  // Clients may keep a connection for many requests; an idle one is let go after a second,
  // which is also the longest a stopping server waits for it.
  impl_->server->set_keep_alive_max_count(100000);
  impl_->server->set_keep_alive_timeout(1);
  // A client on a loaded machine may take seconds between its connect and its first bytes (a
  // TLS client first loads its CA bundle): with the library's 5 s the server had closed such
  // connections, which the client saw as "SSL_connect: SSL_ERROR_SYSCALL" or "getpeername()
  // failed".
  impl_->server->set_read_timeout(30, 0);
  impl_->server->set_write_timeout(30, 0);
  // Answers are written in parts; without this, small answers wait for delayed ACKs.
  impl_->server->set_tcp_nodelay(true);
  // Each open connection holds a thread while it is kept alive; clients open many at once.
  impl_->server->new_task_queue = [] { return new GrowingThreadPool(64); };
  // The listening socket takes SO_REUSEADDR, so that a given port can be taken again at once
  // while connections of an earlier server on it linger in TIME_WAIT, and it is noted for
  // start(). Not the library's default options: they set SO_REUSEPORT, with which a second
  // server of this user binds a port that a running one listens on, and the kernel then
  // hands each new connection to either of them.
  impl_->server->set_socket_options([impl = impl_.get()](socket_t socket) {
    const int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    impl->listeningSocket = socket;
  });
  auto handler = [impl = impl_.get()](const httplib::Request& rq, httplib::Response& rs) { impl->handle(rq, rs); };
  impl_->server->Get(".*", handler);
  impl_->server->Post(".*", handler);
  impl_->server->Put(".*", handler);
  impl_->server->Patch(".*", handler);
  impl_->server->Delete(".*", handler);
  impl_->server->Options(".*", handler);
}

LocalServer::~LocalServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LocalServer::route(const std::string& path, Route route) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(route);
}

void LocalServer::fallback(Route route) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(route);
}

void LocalServer::start() {
  // After a failed bind() or listen() the library only closes the socket, so errno still says
  // why it failed.
  errno = 0;
  int port = requestedPort_ == 0 ? impl_->server->bind_to_any_port("127.0.0.1")
                                 : (impl_->server->bind_to_port("127.0.0.1", requestedPort_) ? requestedPort_ : -1);
  if (port <= 0) {
    const int error = errno;
    throw listenFailure(requestedPort_, error);
  }
  port_ = static_cast<std::uint16_t>(port);
  // The library listens with a backlog of 5: when more clients connect at once than the
  // listening thread accepts meanwhile, the kernel drops their handshakes and they try again
  // only after a second. Listening again on the same socket widens the queue.
  if (impl_->listeningSocket >= 0) ::listen(impl_->listeningSocket, SOMAXCONN);
  impl_->thread = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
  // stop() only takes effect once the loop runs, so do not hand out a server before that.
  while (!impl_->server->is_running()) std::this_thread::yield();
}

std::string LocalServer::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

const std::string& LocalServer::caCertificatePem() const { return TestCertificates::shared().caCertificatePem; }

std::vector<RecordedRequest> LocalServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void LocalServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

std::string gzipCompress(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

EndlessGzip endlessGzipZeros() {
  // After a full flush the compressor keeps no history, so the block it makes for the same
  // input again is the same bytes: repeating it continues the stream.
  EndlessGzip gzip;
  gzip.zerosPerBlock = std::size_t{1} << 20;
  const std::string zeros(gzip.zerosPerBlock, '\0');
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  auto compress = [&] {
    std::string out(deflateBound(&stream, static_cast<uLong>(zeros.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  gzip.start = compress();
  gzip.block = compress();
  deflateEnd(&stream);
  return gzip;
}

}  // namespace ztk::backend
