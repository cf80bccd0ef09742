#include "LocalBackend/TestCertificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "Services/Rest/RestBuildSettings.h"

extern char** environ;

namespace ztk::backend {

namespace {

namespace settings = ztk::detail::settings;

// Runs `openssl` with fixed arguments (no shell); its output goes to /dev/null.
void runOpenssl(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = "openssl";
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start openssl");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("openssl " + arguments.front() + " failed");
  }
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Folder {
  std::filesystem::path path;
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

TestCertificates make(const std::vector<std::string>& extraDnsNames, Folder& folder) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ztk-certs-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for test certificates");
  folder.path = pattern;
  auto at = [&](const char* name) { return (folder.path / name).string(); };

  std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1,DNS:ztk.test,DNS:*.ztk.test";
  // The build's back-end hosts, every other host under their domains (the content bases)
  // and the bare registered domains.
  for (std::string suffix : {settings::accountDomainSuffix, settings::contentDomainSuffix}) {
    names += ",DNS:" + suffix.substr(1) + ",DNS:*" + suffix;
  }
  for (const auto& name : extraDnsNames) names += ",DNS:" + name;
  {
    std::ofstream ext(at("server.ext"));
    ext << "basicConstraints=critical,CA:FALSE\n"
        << "keyUsage=critical,digitalSignature,keyEncipherment\n"
        << "extendedKeyUsage=serverAuth\n"
        << "subjectAltName=" << names << "\n";
  }
  runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", at("ca.key")});
  runOpenssl({"req", "-x509", "-new", "-key", at("ca.key"), "-subj", "/CN=ZandrelTetherKit Test CA", "-days", "2",
              "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
              "-out", at("ca.pem")});
  runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", at("server.key")});
  runOpenssl({"req", "-new", "-key", at("server.key"), "-subj", "/CN=localhost", "-out", at("server.csr")});
  runOpenssl({"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-CAcreateserial",
              "-days", "2", "-extfile", at("server.ext"), "-out", at("server.pem")});
  TestCertificates certificates;
  certificates.caCertificatePath = at("ca.pem");
  certificates.caCertificatePem = readFile(certificates.caCertificatePath);
  certificates.serverCertificatePath = at("server.pem");
  certificates.serverKeyPath = at("server.key");
  return certificates;
}

}  // namespace

const TestCertificates& TestCertificates::shared(const std::vector<std::string>& extraDnsNames) {
  static Folder folder;
  static const TestCertificates certificates = make(extraDnsNames, folder);
  return certificates;
}

}  // namespace ztk::backend
