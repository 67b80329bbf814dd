#pragma once

// A small HTTP server on 127.0.0.1 for tests that need real web pages in a real engine (a
// secure context: notifications, location and downloads want one). It answers every GET on a
// thread of its own with what the handler makes of the path, one request per connection, and
// stops when it goes. Nothing in it is meant for anything but loopback.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvane::testing {

struct HttpResponse {
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    // Extra header lines, each ending in "\r\n".
    std::string headers;
};

class LoopbackHttp {
public:
    using Handler = std::function<HttpResponse(const std::string& path)>;

    explicit LoopbackHttp(Handler handler)
        : m_handler(std::move(handler))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket < 0)
            throw std::runtime_error("cannot make a socket");
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(m_socket);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackHttp()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }

    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    void serve()
    {
        while (!m_stopping) {
            int connection = ::accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // "GET /path HTTP/1.1"
            auto first_space = request.find(' ');
            auto second_space = request.find(' ', first_space + 1);
            std::string path = first_space == std::string::npos || second_space == std::string::npos
                ? "/"
                : request.substr(first_space + 1, second_space - first_space - 1);
            auto response = m_handler(path);
            std::string text = "HTTP/1.1 200 OK\r\nContent-Type: " + response.content_type
                + "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n" + response.headers
                + "Connection: close\r\n\r\n" + response.body;
            std::size_t sent = 0;
            while (sent < text.size()) {
                auto wrote = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0)
                    break;
                sent += static_cast<std::size_t>(wrote);
            }
            ::close(connection);
        }
    }

    Handler m_handler;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace corvane::testing
