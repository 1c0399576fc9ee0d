#pragma once

#include <QString>

namespace prodmaster::widgets {

// Every message box of the program goes through this one service, so that tests can answer
// the boxes with a scripted fake.
class Dialogs
{
public:
    enum class Buttons { YesNo, OkCancel };

    virtual ~Dialogs() = default;

    // `details`, when given, is what the box keeps behind its "details" button: the
    // database's own text, which the user may copy for whoever keeps the server.
    virtual void warning(const QString &text, const QString &details = {}) = 0;      // OK
    virtual bool confirm(const QString &text, Buttons buttons = Buttons::YesNo,
                         const QString &details = {}) = 0;                           // true on Yes/OK
    virtual void message(const QString &text) = 0;                                    // OK
    virtual void error(const QString &title, const QString &text, const QString &details = {}) = 0; // OK

    // The service in use; the message-box one unless a test installed another.
    static Dialogs &instance();
    // Installs a service (nullptr restores the message-box one); the caller keeps ownership.
    static void setInstance(Dialogs *dialogs);
};

// The real service: modal QMessageBox instances centred on the window they belong to.
class MessageBoxDialogs : public Dialogs
{
public:
    void warning(const QString &text, const QString &details) override;
    bool confirm(const QString &text, Buttons buttons, const QString &details) override;
    void message(const QString &text) override;
    void error(const QString &title, const QString &text, const QString &details) override;
};

} // namespace prodmaster::widgets
