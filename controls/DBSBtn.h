#pragma once

#include "controls/DBBtnCmn.h"

#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <memory>

class QAction;
class QTimer;

namespace prodmaster::controls {

// A flat tool button bound to a data source: a click runs one operation on the dataset, and the
// button enables itself from the dataset's state as long as the program has not disabled it.
class TCustomDBSpeedButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TCustomDBSpeedButton(QWidget *parent = nullptr);
    ~TCustomDBSpeedButton() override;

    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool confirm) { m_confirmDelete = confirm; }

    TDBButtonType dataButtonType() const { return m_kind; }
    void setDataButtonType(TDBButtonType kind);

    TDBButtonLanguage language() const { return m_language; }
    void setLanguage(TDBButtonLanguage language);

    access::DataSource *dataSource() const;
    void setDataSource(access::DataSource *source);

    // Triggering the item runs Click; the item is enabled and disabled with the button. The
    // item's own work belongs on menuItemClicked, which follows the button's operation and is
    // not emitted when that operation fails (slots on the item's triggered signal run in the
    // order of their connections, whatever the outcome).
    QAction *menuItem() const { return m_menuItem; }
    void setMenuItem(QAction *item);

    // Taken effect at the next evaluation of the enabling rule.
    TDBBDisableReasons disableReasons() const { return m_disableReasons; }
    void setDisableReasons(TDBBDisableReasons reasons) { m_disableReasons = reasons; }

    // False after the program disabled the button: the dataset's state is then ignored until
    // the program enables it again.
    bool runtimeEnabled() const { return m_runtimeEnabled; }

    // The glyph holds numGlyphs images side by side: enabled, then disabled.
    QPixmap glyph() const { return m_glyph; }
    void setGlyph(const QPixmap &glyph);
    int numGlyphs() const { return m_numGlyphs; }
    void setNumGlyphs(int count);
    // The glyph was set by the program after the kind's default one.
    bool glyphChanged() const { return m_glyphChanged; }

    TNotifyEvent OnClick; // runs first on every Click
    TGetQuestionEvent OnGetQuestion;
    TBeforeActionEvent OnBeforeAction;
    TAfterActionEvent OnAfterAction;
    TNotifyEvent OnEnabledChanged; // the enabling rule changed the enabled state

    // What a mouse click, a repeat tick and the menu item run. Failures go on to the caller;
    // the clicks that come from Qt's event loop are guarded.
    virtual void Click();
    virtual QString GetNamePrefix() const;
    virtual void GetQuestion(QString &question, widgets::Dialogs::Buttons &buttons, int &helpCtx);
    virtual bool Confirm();
    virtual void UpdateEnabled();
    virtual void BeforeAction(bool &actionIsDone);
    virtual void DoAction();

    static bool repeats(TDBButtonType kind) { return kind == TDBButtonType::nbPrior || kind == TDBButtonType::nbNext; }
    static TDBBDisableReasons defaultDisableReasons(TDBButtonType kind);

    // Exists only while the left button is held on a repeating kind.
    QTimer *repeatTimer() const { return m_repeatTimer; }
    // One tick of the held button: the interval drops to the fast one and Click runs; a failure
    // frees the timer and goes on to the caller.
    void repeatTick();
    static constexpr int RepeatFirstInterval = 400;
    static constexpr int RepeatInterval = 100;

signals:
    // The menu item's own click: after the button's operation, with the item; not when the
    // operation failed.
    void menuItemClicked(QAction *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The enabled state the program or the rule gave this button, whatever its parents' state.
    bool ownEnabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    void loadDefaultGlyph();
    void applyGlyph();
    void syncRepeatTimer();
    void freeRepeatTimer();

    std::unique_ptr<TDBBtnDataLink> m_link;
    TDBButtonType m_kind = TDBButtonType::nbCustom;
    TDBButtonLanguage m_language;
    TDBBDisableReasons m_disableReasons;
    bool m_confirmDelete = true;
    bool m_runtimeEnabled = true;
    bool m_glyphChanged = false;
    bool m_updating = false;
    bool m_destroying = false;
    QTimer *m_repeatTimer = nullptr; // owned, a child: made on a repeating press, freed by freeRepeatTimer()
    QPointer<QAction> m_menuItem;
    QMetaObject::Connection m_menuTriggered;
    QPixmap m_glyph;
    int m_numGlyphs = 1;
};

class TDBSpeedButton : public TCustomDBSpeedButton
{
    Q_OBJECT

public:
    using TCustomDBSpeedButton::TCustomDBSpeedButton;
};

} // namespace prodmaster::controls
