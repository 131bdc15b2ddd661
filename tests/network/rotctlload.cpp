// A rotctld client that sends P requests as fast as the connection takes
// them, for the server's load test: another process, so that the load does
// not come from the server's own event loop.
//
//   rotctlload PORT COUNT LAST_AZIMUTH [SOURCE]
//
// Connects to 127.0.0.1:PORT (from the loopback address SOURCE, when
// given, so that many clients do not all come from one address), writes COUNT "P az 0" requests
// without waiting for replies (the last one for LAST_AZIMUTH degrees, those before it counting down
// from there), reads the replies, and prints "REPLIES OK" (how many replies came, how many of them
// were "RPRT 0"). Exits 0 when every request got "RPRT 0", 1 otherwise; gives up after
// kGiveUpSeconds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kGiveUpSeconds = 120;
constexpr int kPollMs = 100;
constexpr int kFullCircleDeg = 360;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: rotctlload PORT COUNT LAST_AZIMUTH [SOURCE]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const int last = std::atoi(argv[3]);

    std::string requests;
    for (int i = 0; i < count; ++i) {
        const int azimuth =
            ((last - (count - 1 - i)) % kFullCircleDeg + kFullCircleDeg) % kFullCircleDeg;
        requests += "P " + std::to_string(azimuth) + " 0\n";
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (argc == 5
        && (::inet_pton(AF_INET, argv[4], &source.sin_addr) != 1
            || ::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0)) {
        std::perror("bind");
        return 1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpSeconds);
    std::size_t written = 0;
    std::string line;
    int replies = 0;
    int ok = 0;
    bool closed = false;
    while (replies < count && !closed && std::chrono::steady_clock::now() < giveUp) {
        pollfd watch{fd, short(POLLIN | (written < requests.size() ? POLLOUT : 0)), 0};
        if (::poll(&watch, 1, kPollMs) < 0)
            break;
        if ((watch.revents & POLLOUT) && written < requests.size()) {
            const ssize_t sent =
                ::send(fd, requests.data() + written, requests.size() - written, MSG_NOSIGNAL);
            if (sent < 0)
                break;
            written += std::size_t(sent);
        }
        if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (chunk[i] != '\n') {
                    line += chunk[i];
                    continue;
                }
                ++replies;
                if (line == "RPRT 0")
                    ++ok;
                line.clear();
            }
        }
    }
    ::close(fd);
    std::printf("%d %d\n", replies, ok);
    return replies == count && ok == count ? 0 : 1;
}
