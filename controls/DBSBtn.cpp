/*
 * Turns a click, a held press or a menu item into one dataset operation, and shows through the
 * enabled state whether that operation applies now. All three routes end in Click, which runs
 * OnClick and then DoAction: question, before-handler, operation, after-handler. In the other
 * direction the data link's notifications reach UpdateEnabled, which compares the dataset's state
 * with m_disableReasons. Calls of setEnabled by the program and by this rule both arrive in
 * changeEvent; m_updating tells them apart, and m_runtimeEnabled remembers whether the program
 * lets the rule work.
 */
#include "controls/DBSBtn.h"

#include "data/RefreshKeepPosition.h"
#include "widgets/Guard.h"

#include <QAction>
#include <QDir>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::widgets;

// The glyphs live in this static library; their resource has to be registered by hand.
static void initGlyphResources() { Q_INIT_RESOURCE(glyphs); }

namespace prodmaster::controls {

namespace {

// A bitmap of the library's own resources, the name matched without regard to case; null when
// there is none.
QPixmap findGlyphResource(const QString &name)
{
    static const bool registered = (initGlyphResources(), true);
    Q_UNUSED(registered);
    const QDir dir(QStringLiteral(":/prodmaster/glyphs"));
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QPixmap pixmap;
        if (pixmap.load(dir.filePath(entry), "PNG"))
            return pixmap;
    }
    return {};
}

} // namespace

TCustomDBSpeedButton::TCustomDBSpeedButton(QWidget *parent)
    : QToolButton(parent), m_link(std::make_unique<TDBBtnDataLink>()), m_language(DefaultButtonLanguage)
{
    // A speed button: flat, glyph above the caption, never takes the focus from the edits.
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setFocusPolicy(Qt::NoFocus);

    m_link->OnActiveChanged = [this] { UpdateEnabled(); };
    m_link->OnDataSetChanged = [this] { UpdateEnabled(); };
    m_link->OnEditingChanged = [this] { UpdateEnabled(); };

    connectGuarded(this, &QAbstractButton::clicked, this, &TCustomDBSpeedButton::Click);
    connect(this, &QAbstractButton::pressed, this, &TCustomDBSpeedButton::syncRepeatTimer);
    connect(this, &QAbstractButton::released, this, &TCustomDBSpeedButton::syncRepeatTimer);
}

TCustomDBSpeedButton::~TCustomDBSpeedButton()
{
    // Set first, so that a notification during the teardown makes UpdateEnabled return before it
    // touches m_link, which may be null by then.
    m_destroying = true;
    delete std::exchange(m_repeatTimer, nullptr);
    m_link.reset();
    setMenuItem(nullptr);
}

DataSource *TCustomDBSpeedButton::dataSource() const { return m_link ? m_link->dataSource() : nullptr; }

TDBBDisableReasons TCustomDBSpeedButton::defaultDisableReasons(TDBButtonType kind)
{
    using enum TDBBDisableReason;
    switch (kind) {
    case TDBButtonType::nbCustom:
        break;
    case TDBButtonType::nbFirst:
    case TDBButtonType::nbPrior:
        return {drBOF, drEditing, drEmpty};
    case TDBButtonType::nbNext:
    case TDBButtonType::nbLast:
        return {drEOF, drEditing, drEmpty};
    // No drEmpty for these two: an empty dataset must still accept its first record.
    case TDBButtonType::nbInsert:
    case TDBButtonType::nbAppend:
        return {drReadonly, drEditing};
    case TDBButtonType::nbDelete:
    case TDBButtonType::nbEdit:
        return {drReadonly, drEditing, drEmpty};
    case TDBButtonType::nbPost:
    case TDBButtonType::nbCancel:
        return {drNotEditing};
    case TDBButtonType::nbRefresh:
        return {drEditing};
    }
    return {};
}

void TCustomDBSpeedButton::setDataButtonType(TDBButtonType kind)
{
    if (kind == m_kind)
        return;
    // Changing the kind lifts a disabling by the program: under an enabled parent the change event
    // sets m_runtimeEnabled again. The off and on below brings that event to a button that was
    // already enabled.
    setEnabled(true);
    if (kind == TDBButtonType::nbCustom) {
        // A custom button keeps whatever glyph it has.
        m_glyphChanged = true;
    } else if (toolTip().isEmpty() || IsDefaultHint(toolTip(), m_language)) {
        setToolTip(buttonHint(m_language, kind));
    }
    setEnabled(false);
    setEnabled(true);
    m_kind = kind;
    loadDefaultGlyph();
    // A button turned custom keeps the reasons it had: after nbFirst with its defaults, drBOF,
    // drEditing and drEmpty still disable it until setDisableReasons replaces them.
    if (kind != TDBButtonType::nbCustom)
        m_disableReasons = defaultDisableReasons(kind);
    // The evaluations above saw the old reasons; let the new ones decide.
    UpdateEnabled();
}

void TCustomDBSpeedButton::setLanguage(TDBButtonLanguage language)
{
    if (language == m_language)
        return;
    if (m_kind != TDBButtonType::nbCustom && (toolTip().isEmpty() || IsDefaultHint(toolTip(), m_language)))
        setToolTip(buttonHint(language, m_kind));
    // Only now, since the test above has to recognise the default hint of the old language; a hint
    // the program wrote stays.
    m_language = language;
    DefaultButtonLanguage = language;
}

void TCustomDBSpeedButton::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
    UpdateEnabled();
}

void TCustomDBSpeedButton::setMenuItem(QAction *item)
{
    if (item == m_menuItem)
        return;
    if (m_menuItem)
        disconnect(m_menuTriggered);
    m_menuItem = item;
    if (!item)
        return;
    // The button's click first; the item's own handler only when it went through.
    m_menuTriggered = connect(item, &QAction::triggered, this, [this] {
        // Click can replace or delete the item, so the signal carries the one that was triggered,
        // or is not sent once that is gone.
        const QPointer<QAction> item = m_menuItem;
        if (runGuarded([this] { Click(); }) && item)
            emit menuItemClicked(item);
    });
    if (!m_destroying)
        item->setEnabled(ownEnabled());
}

void TCustomDBSpeedButton::setGlyph(const QPixmap &glyph)
{
    m_glyph = glyph;
    m_glyphChanged = true;
    applyGlyph();
}

void TCustomDBSpeedButton::setNumGlyphs(int count)
{
    m_numGlyphs = qBound(1, count, 4);
    applyGlyph();
}

void TCustomDBSpeedButton::loadDefaultGlyph()
{
    if (m_kind == TDBButtonType::nbCustom)
        return;
    const QPixmap pixmap = findGlyphResource(QStringLiteral("dbn_%1").arg(buttonGlyphName(m_kind)));
    if (pixmap.isNull())
        return; // the glyph stays as it was
    m_glyph = pixmap;
    m_numGlyphs = 2;
    applyGlyph();
    m_glyphChanged = false;
}

void TCustomDBSpeedButton::applyGlyph()
{
    if (m_glyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    // The strip is cut evenly: 32 by 16 pixels with m_numGlyphs 2 gives 16 by 16 images, the
    // normal one from x 0, the disabled one from x 16. Third and fourth images only affect the
    // division.
    const int width = m_glyph.width() / m_numGlyphs;
    const int height = m_glyph.height();
    QIcon icon;
    icon.addPixmap(m_glyph.copy(0, 0, width, height), QIcon::Normal);
    if (m_numGlyphs >= 2)
        icon.addPixmap(m_glyph.copy(width, 0, width, height), QIcon::Disabled);
    setIconSize(QSize(width, height));
    setIcon(icon);
}

void TCustomDBSpeedButton::UpdateEnabled()
{
    if (m_destroying || !m_runtimeEnabled)
        return;
    QScopedValueRollback updating(m_updating, true);
    const bool wasEnabled = ownEnabled();
    if (m_link->active()) {
        using enum TDBBDisableReason;
        const DataSet *dataSet = m_link->dataSet();
        TDBBDisableReasons now;
        if (dataSet->bof())
            now |= drBOF;
        if (dataSet->eof())
            now |= drEOF;
        if (!dataSet->canModify())
            now |= drReadonly;
        if (dataSet->bof() && dataSet->eof())
            now |= drEmpty;
        now |= m_link->editing() ? drEditing : drNotEditing;
        // With nbNext's defaults drEOF, drEditing and drEmpty the reasons are 2 + 16 + 32 = 50.
        // Browsing a writable dataset where only bof() holds gives drBOF and drNotEditing, 1 + 8 =
        // 9; 9 & 50 is 0, so the button is enabled. Once eof() holds, bit 2 is shared and it is
        // disabled.
        setEnabled(!now.intersects(m_disableReasons));
    } else {
        setEnabled(false);
    }
    m_runtimeEnabled = true;
    if (m_menuItem)
        m_menuItem->setEnabled(ownEnabled());
    if (ownEnabled() != wasEnabled && OnEnabledChanged)
        OnEnabledChanged(this);
}

void TCustomDBSpeedButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // A disabled button never hears the mouse release that would end the repeat.
    if (!isEnabled())
        freeRepeatTimer();
    // The rule's own setEnabled comes back here; taken for the program's, a disabling would clear
    // m_runtimeEnabled and UpdateEnabled would ignore the dataset from then on.
    if (m_updating || m_destroying)
        return;
    // The program's own change: disabling switches the rule off, enabling lets it decide again.
    m_runtimeEnabled = ownEnabled();
    // UpdateEnabled returns early once the program has disabled the button, so the item has to
    // follow here.
    if (m_menuItem)
        m_menuItem->setEnabled(ownEnabled());
    UpdateEnabled();
}

QString TCustomDBSpeedButton::GetNamePrefix() const { return QStringLiteral("dbSBtn"); }

void TCustomDBSpeedButton::GetQuestion(QString &question, Dialogs::Buttons &buttons, int &helpCtx)
{
    // An empty question means go ahead without asking; OnGetQuestion can supply one for another
    // kind or clear this one.
    question = m_kind == TDBButtonType::nbDelete && m_confirmDelete ? QStringLiteral("Delete record?") : QString();
    buttons = Dialogs::Buttons::OkCancel;
    helpCtx = 0;
    if (OnGetQuestion)
        OnGetQuestion(this, question, buttons, helpCtx);
}

bool TCustomDBSpeedButton::Confirm()
{
    QString question;
    Dialogs::Buttons buttons;
    int helpCtx = 0;
    GetQuestion(question, buttons, helpCtx);
    // The dialogs service has no help system; the help context goes nowhere.
    return question.isEmpty() || Dialogs::instance().confirm(question, buttons);
}

void TCustomDBSpeedButton::BeforeAction(bool &actionIsDone)
{
    if (OnBeforeAction)
        OnBeforeAction(this, actionIsDone);
}

void TCustomDBSpeedButton::DoAction()
{
    // A refusal skips the before and after handlers as well, but returns normally, so the caller
    // does not see it as a failure.
    if (!Confirm())
        return;
    // A custom kind counts as done from the start; for the others a handler that sets the flag
    // replaces the operation, and OnAfterAction still runs.
    bool actionIsDone = m_kind == TDBButtonType::nbCustom;
    try {
        BeforeAction(actionIsDone);
        DataSource *source = dataSource();
        if (!actionIsDone && source && source->state() != DataSetState::Inactive) {
            DataSet *dataSet = source->dataSet();
            switch (m_kind) {
            case TDBButtonType::nbCustom:
                break;
            case TDBButtonType::nbFirst:
                dataSet->first();
                break;
            case TDBButtonType::nbPrior:
                dataSet->prior();
                break;
            case TDBButtonType::nbNext:
                dataSet->next();
                break;
            case TDBButtonType::nbLast:
                dataSet->last();
                break;
            case TDBButtonType::nbInsert:
                dataSet->insert();
                break;
            case TDBButtonType::nbAppend:
                dataSet->append();
                break;
            case TDBButtonType::nbDelete:
                dataSet->deleteRecord();
                break;
            case TDBButtonType::nbEdit:
                dataSet->edit();
                break;
            case TDBButtonType::nbPost:
                dataSet->post();
                break;
            case TDBButtonType::nbCancel:
                dataSet->cancel();
                break;
            case TDBButtonType::nbRefresh:
                RefreshKeepPosition(dataSet);
                break;
            }
        }
    } catch (...) {
        // The after-action handler may take the failure as handled.
        if (OnAfterAction) {
            bool error = true;
            OnAfterAction(this, error);
            if (!error)
                return;
        }
        throw;
    }
    // Outside the try block, so that a failure in this handler goes to the caller without the
    // handler being called a second time; the value it leaves in error is not read.
    if (OnAfterAction) {
        bool error = false;
        OnAfterAction(this, error);
    }
}

void TCustomDBSpeedButton::Click()
{
    // Runs before the question is asked, so also for an operation the user then refuses; an
    // exception here skips DoAction.
    if (OnClick)
        OnClick(this);
    DoAction();
}

void TCustomDBSpeedButton::repeatTick()
{
    // Set before Click, which may free the timer when the move disables the button. With quick
    // moves, a press held for one second ticks at about 400, 500 and so on up to 1000 ms, seven
    // times, and the release adds its own click.
    if (m_repeatTimer)
        m_repeatTimer->setInterval(RepeatInterval);
    try {
        Click();
    } catch (...) {
        // Otherwise the same failure could come back every 100 ms while the button is held.
        freeRepeatTimer();
        throw;
    }
}

void TCustomDBSpeedButton::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first: it sets isDown(), which syncRepeatTimer reads below to decide
    // whether the new timer may run.
    QToolButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || m_repeatTimer || !repeats(m_kind))
        return;
    m_repeatTimer = new QTimer(this);
    m_repeatTimer->setInterval(RepeatFirstInterval);
    connectGuarded(m_repeatTimer, &QTimer::timeout, this, &TCustomDBSpeedButton::repeatTick);
    m_repeatTimer->start();
    syncRepeatTimer();
}

void TCustomDBSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A click handler may delete the button; the members must not be touched after that.
    const QPointer<TCustomDBSpeedButton> self(this);
    QToolButton::mouseReleaseEvent(event); // the click on release happens here
    if (self)
        freeRepeatTimer();
}

void TCustomDBSpeedButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    syncRepeatTimer();
}

// The held button repeats only while it is shown pressed: dragging the pointer off pauses it.
void TCustomDBSpeedButton::syncRepeatTimer()
{
    if (!m_repeatTimer)
        return;
    // A restart uses the interval reached: 400 ms before the first tick, 100 ms after it.
    if (isDown() && !m_repeatTimer->isActive())
        m_repeatTimer->start();
    else if (!isDown() && m_repeatTimer->isActive())
        m_repeatTimer->stop();
}

void TCustomDBSpeedButton::freeRepeatTimer()
{
    // Later, since a failing tick frees the timer from inside its own timeout.
    if (QTimer *timer = std::exchange(m_repeatTimer, nullptr)) {
        // Stopped at once, because deleteLater waits for control to return to the event loop, and
        // a dialog's nested loop could let the timer fire before that.
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace prodmaster::controls
