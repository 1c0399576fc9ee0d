#pragma once

#include <QString>

// The private Firebird server on loopback (scripts/fbserver-start), started for the benchmark
// and stopped with it.
namespace bench {

class LoopbackServer
{
public:
    // Starts the server with its state under `stateDirectory`; when it cannot, running() is
    // false and whyNot() says why in one line.
    explicit LoopbackServer(const QString &stateDirectory);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool running() const { return m_running; }
    const QString &whyNot() const { return m_whyNot; }
    QString host;      // "localhost/PORT"
    QString directory; // where its databases live
    QString user;
    QString password;

private:
    QString m_state;
    bool m_running = false;
    QString m_whyNot;
};

} // namespace bench
