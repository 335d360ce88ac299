// Test support: a kestrom-agent process on a free loopback port, and a
// minimal HTTP client that sends exactly the bytes a test gives it.
//
// With FCC_WINDOWS_BIN naming the bin folder of the Windows build, the
// agent under test is its kestrom-agent.exe (and `kestrom serve` its
// kestrom.exe), run under Wine by scripts/wine64-run.sh in the prefix named
// by WINEPREFIX; scripts/test-windows-agent.sh runs the tests so.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace agent_test {

// The source tree's sample images, and the page origin the agents of the
// tests allow besides their own.
inline const std::string kSamples = std::string(FCC_SOURCE_DIR) + "/samples";
inline const std::string kAllowedOrigin = "https://counter.example";

// The Windows build's bin folder when the Windows agent is tested, else empty.
inline std::string windowsBin() {
    const char* bin = std::getenv("FCC_WINDOWS_BIN");
    return bin != nullptr ? bin : "";
}
inline bool windowsAgent() { return !windowsBin().empty(); }

// How a program of the Windows build is started: through Wine.
inline std::vector<std::string> windowsCommand(const std::string& program) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) throw std::runtime_error("FCC_WINDOWS_BIN is set but WINEPREFIX is not");
    return {std::string(FCC_SOURCE_DIR) + "/scripts/wine64-run.sh", prefix, windowsBin() + "/" + program};
}

// A scanner whose scan lasts until its time-out or its cancel. On Linux
// libfprint's virtual reader with nobody feeding it (device 4); the Windows
// build has no reader: its simulated scanner taking longer than any scan
// may (device 2).
struct HeldScanner {
    std::vector<std::string> environment;
    const char* openBody;
    std::string socket;  // to remove afterwards, if any
};
inline HeldScanner heldScanner(const std::string& name) {
    if (windowsAgent()) return {{"KESTROM_SCANNER_DELAY_MS=170000"}, R"({"device": 2})", ""};
    const std::string socket = "/tmp/fcc-agent-" + name + "-" + std::to_string(::getpid()) + ".sock";
    return {{"FP_VIRTUAL_IMAGE=" + socket}, R"({"device": 4})", socket};
}

struct Reply {
    int status = 0;                              // 0: the connection ended without an answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// The whole of a file's bytes (empty when it cannot be read).
inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Reply parseReply(const std::string& raw) {
    Reply reply;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return reply;
    reply.status = std::stoi(raw.substr(9, 3));
    std::size_t pos = raw.find("\r\n") + 2;
    while (pos < headEnd) {
        const std::size_t end = raw.find("\r\n", pos);
        const std::string line = raw.substr(pos, end - pos);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        pos = end + 2;
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

// Sends request as it is and returns what comes back until the server
// closes the connection (requests carry "Connection: close") or waitSeconds
// pass without a byte.
inline std::string exchangeRaw(uint16_t port, const std::string& request, std::size_t sendAtMost = std::string::npos,
                               int waitSeconds = 30) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{waitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to the agent");
    }
    const std::size_t total = std::min(request.size(), sendAtMost);
    for (std::size_t sent = 0; sent < total;) {
        const ssize_t n = ::send(fd, request.data() + sent, total - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early (a refusal)
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return raw;
}

inline Reply exchange(uint16_t port, const std::string& request, std::size_t sendAtMost = std::string::npos) {
    return parseReply(exchangeRaw(port, request, sendAtMost));
}

// A request with the agent's own Host header and Connection: close.
inline std::string request(const std::string& method, const std::string& path, uint16_t port,
                           const std::vector<std::string>& headers = {}, const std::string& body = {},
                           bool withLength = true) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\n";
    for (const std::string& header : headers) text += header + "\r\n";
    if (withLength && (!body.empty() || method == "POST")) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

struct FormField {
    std::string name;
    std::string fileName;  // empty: a text field
    std::string data;
};

inline constexpr const char* kBoundary = "----agent-test-boundary-7f3a";

inline std::string formBody(const std::vector<FormField>& fields) {
    std::string body;
    for (const FormField& field : fields) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"";
        if (!field.fileName.empty()) body += "; filename=\"" + field.fileName + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + field.data + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

inline std::string formRequest(uint16_t port, const std::vector<FormField>& fields) {
    return request("POST", "/v1/check", port, {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary},
                   formBody(fields));
}

// kestrom-agent started with the arguments given plus --listen 127.0.0.1:0
// and the environment entries given; stopped with SIGTERM at the end (the
// Windows agent under Wine with SIGINT, which Wine hands it as Ctrl-C).
class AgentProcess {
public:
    // The agent's log (its standard error) goes to logPath.
    AgentProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& logPath) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0) ::dup2(log, 2);
            ::close(out[0]);
            ::close(out[1]);
            for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
            std::vector<std::string> args =
                windowsAgent() ? windowsCommand("kestrom-agent.exe") : std::vector<std::string>{FCC_KESTROM_AGENT};
            args.insert(args.end(), {"--listen", "127.0.0.1:0"});
            args.insert(args.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        char line[256] = {};
        unsigned port = 0;
        if (std::fgets(line, sizeof line, output_) == nullptr ||
            std::sscanf(line, "kestrom-agent: listening on http://127.0.0.1:%u/", &port) != 1) {
            stop();
            throw std::runtime_error(std::string("the agent did not start: ") + line);
        }
        port_ = static_cast<uint16_t>(port);
    }
    ~AgentProcess() { stop(); }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

    // SIGTERM and the exit status (-1 if it did not end normally).
    int stop() {
        if (pid_ <= 0) return status_;
        ::kill(pid_, windowsAgent() ? SIGINT : SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (output_ != nullptr) std::fclose(output_);
        output_ = nullptr;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    uint16_t port_ = 0;
    int status_ = -1;
};

// An agent as the HTTP tests run it: the simulated scanner on the sample
// scans, the automatic device choice (on Windows, which has no reader
// support, the simulated scanner by name), kAllowedOrigin allowed;
// environment adds to (or overrides) those variables.
inline std::unique_ptr<AgentProcess> startSampleAgent(const std::string& logPath,
                                                      const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env{"KESTROM_SCANNER_IMAGES=" + kSamples + "/scanner",
                                 windowsAgent() ? "KESTROM_SCANNER=simulated" : "KESTROM_SCANNER=auto"};
    env.insert(env.end(), environment.begin(), environment.end());
    return std::make_unique<AgentProcess>(std::vector<std::string>{"--allow-origin", kAllowedOrigin}, env, logPath);
}

}  // namespace agent_test
