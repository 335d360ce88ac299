// The agent under hostile load: slow and idle clients holding every
// connection they can, and decoding bombs with large cards at once. It keeps
// answering, within its memory ceiling, and every ordinary check still gets
// the answer it gets alone.
#include <gtest/gtest.h>
#include <poll.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent_process.h"
#include "image_files.h"  // imaging/tests: headers of every reader's format claiming huge sizes

using namespace agent_test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The agent's stated ceiling (README, "The agent for browser pages").
constexpr long kMemoryCeilingKiB = 512L * 1024;
// A liveness deadline, not a speed measurement: /v1/status must answer
// within a second while the connections are held.
constexpr int kStatusDeadlineSeconds = 1;

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // completes in the background
    return fd;
}

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent_ = std::make_unique<AgentProcess>(
            std::vector<std::string>{}, std::vector<std::string>{"KESTROM_SCANNER_IMAGES=" + kSamples + "/scanner"}, logPath());
        card_ = fileText(kSamples + "/card-layout3.bmp");
    }
    std::string logPath() const {
        return ::testing::TempDir() + "agent-load-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    }
    uint16_t port() const { return agent_->port(); }
    std::string ordinaryCheck(const std::string& liveFile) const {
        return formRequest(port(), {{"card", "card.bmp", card_}, {"layout", "", "3"}, {"live", liveFile, fileText(kSamples + "/" + liveFile)}});
    }
    // An ordinary check's answer; a 503 (busy, with Retry-After) is tried again as a client would.
    std::string checkAnswer(const std::string& liveFile) const {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const Reply reply = exchange(port(), ordinaryCheck(liveFile));
            // The status and the answer's digest, not its 100 KB.
            if (reply.status != 503) return std::to_string(reply.status) + " " + std::to_string(std::hash<std::string>{}(reply.body)) + " " + reply.body.substr(0, 80);
            EXPECT_EQ(reply.headers.count("retry-after"), 1u);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return "busy";
    }

    std::unique_ptr<AgentProcess> agent_;
    std::string card_;
};

// 64 clients sending a request head a byte a second and 64 that send
// nothing, each reconnecting when the agent closes it, until stop is set.
void holdConnections(uint16_t port, const std::atomic<bool>& stop) {
    const std::string slowHead = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: " +
                                 std::string(200, 'a') + "\r\n\r\n";
    struct Held {
        int fd;
        bool slow;
        std::size_t sent;
    };
    std::vector<Held> held;
    for (int i = 0; i < 128; ++i) held.push_back({connectTo(port), i < 64, 0});
    auto nextByte = Clock::now();
    while (!stop) {
        std::vector<pollfd> fds;
        for (const Held& h : held) fds.push_back({h.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 100);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            if (::recv(held[i].fd, buffer, sizeof buffer, 0) > 0) continue;  // an answer (408): read until closed
            ::close(held[i].fd);
            held[i] = {connectTo(port), held[i].slow, 0};
        }
        if (Clock::now() >= nextByte) {
            nextByte += std::chrono::seconds(1);
            for (Held& h : held)
                if (h.slow && h.sent < slowHead.size() && ::send(h.fd, slowHead.data() + h.sent, 1, MSG_NOSIGNAL) == 1) ++h.sent;
        }
    }
    for (const Held& h : held) ::close(h.fd);
}

TEST_F(LoadTest, AnswersWhileSlowAndIdleClientsHoldConnections) {
    const std::string serial = checkAnswer("live-holder.pgm");
    ASSERT_EQ(serial.rfind("200 ", 0), 0u) << serial;

    std::atomic<bool> stop{false};
    std::thread attack([&] { holdConnections(port(), stop); });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // all of them connected and holding
    // Past the 10 s head deadline, so that the slow clients are also cut and come back.
    const auto end = Clock::now() + std::chrono::seconds(13);
    int probes = 0;
    while (Clock::now() < end) {
        const std::string raw = exchangeRaw(port(), request("GET", "/v1/status", port()), std::string::npos, kStatusDeadlineSeconds);
        EXPECT_EQ(parseReply(raw).status, 200) << "probe " << probes << ": no answer within a second";
        ++probes;
        if (probes % 10 == 0) {
            EXPECT_EQ(checkAnswer("live-holder.pgm"), serial);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(checkAnswer("live-holder.pgm"), serial);
    stop = true;
    attack.join();
    EXPECT_GT(probes, 20);
    const std::string log = fileText(logPath());
    EXPECT_NE(log.find("408"), std::string::npos) << "slow heads are cut at their deadline";
}

TEST_F(LoadTest, AnswersWhileSlowBodiesHoldEveryRequestPlace) {
    // More trickling bodies than requests may be under way at once.
    const std::string head = "POST /v1/scan HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                             "\r\nContent-Type: application/json\r\nContent-Length: 16000\r\n\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 70; ++i) {
        const int fd = connectTo(port());
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, 2000);
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    const auto end = Clock::now() + std::chrono::seconds(6);
    int probes = 0;
    while (Clock::now() < end) {
        for (const int fd : slow) ::send(fd, " ", 1, MSG_NOSIGNAL);
        const std::string raw = exchangeRaw(port(), request("GET", "/v1/status", port()), std::string::npos, kStatusDeadlineSeconds);
        const int status = parseReply(raw).status;
        ++probes;
        // Within their first seconds the bodies keep their places and the probe is told to come back.
        if (Clock::now() > end - std::chrono::seconds(3)) {
            EXPECT_EQ(status, 200) << "probe " << probes;
        } else {
            EXPECT_TRUE(status == 200 || status == 503) << "probe " << probes << ": " << status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (const int fd : slow) ::close(fd);
    EXPECT_NE(fileText(logPath()).find("408"), std::string::npos) << "trickling bodies gave their places up";
}

// A PNG of width x height at the given bit depth (grey) whose rows are all
// zero: a few hundred KB that decode to width x height x depth / 8 bytes.
std::string pngBomb(uint32_t width, uint32_t height, int depth) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        return be32(static_cast<uint32_t>(data.size())) + typed + be32(static_cast<uint32_t>(crc));
    };
    std::string header = be32(width) + be32(height);
    header += static_cast<char>(depth);
    header += std::string("\0\0\0\0", 4);  // grey, deflate, adaptive filters, no interlace
    z_stream stream{};
    deflateInit(&stream, 1);
    const std::vector<Bytef> row(1 + static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) / 8, 0);
    std::string compressed;
    std::vector<Bytef> out(1 << 16);
    for (uint32_t y = 0; y < height; ++y) {
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", "");
}

// The header of a 24-bit BMP of width x height.
std::string bmpHeader(int32_t width, int32_t height) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint64_t pixels = uint64_t{stride} * static_cast<uint32_t>(height);
    auto le32 = [](uint64_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    return "BM" + le32(54 + pixels) + le32(0) + le32(54) + le32(40) + le32(static_cast<uint32_t>(width)) +
           le32(static_cast<uint32_t>(height)) + std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(pixels) +
           le32(11811) + le32(11811) + le32(0) + le32(0);
}

// A white 24-bit BMP card: large but valid.
std::string whiteBmp(int32_t width, int32_t height) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    return bmpHeader(width, height) + std::string(std::size_t{stride} * static_cast<uint32_t>(height), '\xff');
}

TEST_F(LoadTest, StaysUnderItsMemoryCeilingWithConcurrentDecodingBombs) {
    const std::string live = fileText(kSamples + "/live-holder.pgm");
    const std::string pgmBomb = "P5\n16384 4096\n255\n" + std::string(70000, '\0');
    const std::string bmpBomb = bmpHeader(16000, 16000) + std::string(60000, '\xff');  // 768 MB of pixels declared
    const std::string png16 = pngBomb(8192, 8192, 16);
    const std::string png8 = pngBomb(16384, 4096, 8);
    const std::string bigCard = whiteBmp(2900, 3100);  // 25.7 MiB, a valid card scan of 8.99 megapixels
    auto text = [](const fcc::imagefiles::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string tiffBomb =
        text(fcc::imagefiles::tiffGrey(16000, 16000, 8, fcc::imagefiles::zlibCompressed(fcc::imagefiles::Bytes(1u << 20, 0))));
    const std::string jpegBomb = text(fcc::imagefiles::jpegBomb(16000, 16000));
    const std::vector<std::vector<FormField>> attacks = {
        {{"card", "card.bmp", card_}, {"layout", "", "3"}, {"live", "live.png", png16}},
        {{"card", "card.png", png16}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.bmp", card_}, {"layout", "", "3"}, {"live", "live.png", png8}},
        {{"card", "card.png", png8}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.bmp", card_}, {"layout", "", "3"}, {"live", "live.pgm", pgmBomb}},
        {{"card", "card.pgm", pgmBomb}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.bmp", bmpBomb}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.bmp", bigCard}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.tif", tiffBomb}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.jpg", jpegBomb}, {"layout", "", "3"}, {"live", "live.pgm", live}},
        {{"card", "card.bmp", card_}, {"layout", "", "3"}, {"live", "live.tif", tiffBomb}},
        {{"card", "card.bmp", bigCard}, {"layout", "", "3"}, {"live", "live.pgm", live}},
    };
    const std::string serial = checkAnswer("live-holder.pgm");
    ASSERT_EQ(serial.rfind("200 ", 0), 0u) << serial;

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c] {
            const Reply reply = exchange(port(), formRequest(port(), attacks[static_cast<std::size_t>(c) % attacks.size()]));
            // Refused (400, 413), busy (503) or, for the large valid card, checked.
            EXPECT_TRUE(reply.status == 400 || reply.status == 413 || reply.status == 503 || reply.status == 200)
                << c << ": " << reply.status << " " << reply.body.substr(0, 200);
            ++answered;
        });
    }
    int ordinary = 0;
    while (answered < 16 || ordinary < 4) {
        EXPECT_EQ(checkAnswer("live-holder.pgm"), serial) << "ordinary check " << ordinary;
        ++ordinary;
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(parseReply(exchangeRaw(port(), request("GET", "/v1/status", port()))).status, 200);

    const long peak = peakResidentKiB(agent_->pid());
    ASSERT_GT(peak, 0);
    RecordProperty("agent_peak_resident_kib", std::to_string(peak));
    std::printf("agent's peak resident memory: %ld KiB\n", peak);
#ifdef FCC_SANITIZED_AGENT
    GTEST_SKIP() << "peak " << peak << " KiB; the sanitizers' own memory is not the agent's: the ceiling is checked in the plain build";
#else
    EXPECT_LT(peak, kMemoryCeilingKiB) << "peak resident memory of the agent";
#endif
}

}  // namespace
