#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace prodmaster::app {

// SIGTERM and SIGINT (a logout, a shutdown, kill, Ctrl+C) end the program the way closing its
// main window does, from the event loop rather than inside the signal handler.
//
// The database client library sets handlers of its own for these signals that shut its
// attachments and leave the program running, so: hold() blocks them first thing in main(),
// before any thread exists (threads inherit the mask and never take them); install() sets
// ours and lets them through. Call install() again after the first connect, which loads the
// engine, so that ours is the one in place.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

    static void hold();
    void install();

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr; // a child: owned by its Qt parent, this object; null when no pipe
};

} // namespace prodmaster::app
