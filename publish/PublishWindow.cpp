/*
 * Runs the publish dialog. Open() and Close() move the user's choices between the user settings
 * and the controls. PublishPuzzle() builds the puzzle's form and posts it through an UploadClient
 * that lives on its own stack, then waits in place while events keep running. During the wait,
 * setBusy() turns Close into Cancel, and both that button and the close box cancel by setting
 * m_cancelled and calling abort(). Afterwards the address the site answered fills the field and
 * enables Copy and the link, or failureText() explains the failure.
 */
#include "PublishWindow.h"

#include "FormEncoder.h"
#include "PuzzleForm.h"
#include "UploadAnswer.h"
#include "UploadClient.h"
#include "UploadTarget.h"
#include "ZorenGlobal.h"
#include "ui_PublishWindow.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// Keys under which Open() reads and Close() writes the dialog's choices.
const QString ProxySettingsVisible = QStringLiteral("ProxySettingsVisible");
const QString UseProxy = QStringLiteral("UseProxy");
const QString ProxyServer = QStringLiteral("ProxyServer");
const QString ProxyPort = QStringLiteral("ProxyPort");
const QString UserID = QStringLiteral("UserID");
const QString AddCatalog = QStringLiteral("AddCatalog");
const QString AdultContent = QStringLiteral("AdultContent");
const QString LastTags = QStringLiteral("LastTags");

// The leading decimal number of a text; 0 when there is none.
int leadingNumber(const QString &text)
{
    int n = 0;
    for (const QChar c : text) {
        // Stops once n passes 65535, so a long run of digits cannot overflow: "70000" yields
        // 70000, which PublishPuzzle treats as an unusable port; "" yields 0.
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || n > 65535)
            break;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

}

PublishWindow::PublishWindow(const TPuzzleCreator *puzzle, const QString &programFolder,
                             QWidget *parent)
    : ZorenWindow(parent)
    , ui(std::make_unique<Ui::PublishWindow>())
    , m_puzzle(puzzle)
    , m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : programFolder)
    , m_timeoutMs(UploadClient::DefaultTimeoutMs)
{
    ui->setupUi(this);
    Name = property("Name").toString();
    // The window is deleted when it closes, so instance() makes a new one the next time.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // Starts with the proxy panel's height; Open() then sets the height from the stored choice.
    setDesignSize(QSize(550, OpenHeight), QSize(550, 299), false);

    // At most five digits.
    ui->EFProxyPort->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,5}")), ui->EFProxyPort));
    ui->USTRegister->URL = UploadTarget::registerUrl(m_programFolder).toString();
    // Watched so that eventFilter can select the whole address when the field takes the focus.
    ui->EFURLPuzzle->installEventFilter(this);

    connect(ui->PBPublish, &QPushButton::clicked, this, &PublishWindow::PublishPuzzle);
    connect(ui->PBCopy, &QPushButton::clicked, this, &PublishWindow::copyAddress);
    connect(ui->PBClose, &QPushButton::clicked, this, &PublishWindow::closeOrCancel);
    connect(ui->DTProxySettings, &QToolButton::toggled, this, &PublishWindow::proxySettingsToggled);
    connect(ui->CBProxy, &QCheckBox::toggled, this, &PublishWindow::proxyToggled);
}

PublishWindow::~PublishWindow()
{
    // m_client points at a client on PublishPuzzle's stack. Aborting it ends that wait, and
    // PublishPuzzle then finds its self pointer null and leaves the members alone.
    if (m_client)
        m_client->abort();
}

PublishWindow *PublishWindow::instance(const TPuzzleCreator *puzzle)
{
    // One window shared by every call. The puzzle is used only when a new window is made; an open
    // window keeps its own.
    static QPointer<PublishWindow> window;
    return single(window, puzzle);
}

void PublishWindow::ShowPublish()
{
    showModal();
}

void PublishWindow::Open()
{
    ZorenSettings &settings = *Zoren->UserSettings;
    // By default the proxy panel is shown and the catalogue box is checked; the other choices
    // start clear or empty.
    ui->DTProxySettings->setChecked(settings.Get(ProxySettingsVisible, true).toBool());
    proxySettingsToggled(ui->DTProxySettings->isChecked());
    ui->CBProxy->setChecked(settings.Get(UseProxy, false).toBool());
    // Also when the box stays clear: its controls follow it from the start.
    proxyToggled(ui->CBProxy->isChecked());
    ui->EFProxyServer->setText(settings.Get(ProxyServer, QString()).toString());
    ui->EFProxyPort->setText(settings.Get(ProxyPort, QString()).toString());
    ui->EFUserId->setText(settings.Get(UserID, QString()).toString());
    ui->CBAddCatalog->setChecked(settings.Get(AddCatalog, true).toBool());
    ui->CBAdultContent->setChecked(settings.Get(AdultContent, false).toBool());
    ui->EFTags->setText(settings.Get(LastTags, QString()).toString());
}

void PublishWindow::Close()
{
    ZorenSettings &settings = *Zoren->UserSettings;
    settings.Set(ProxySettingsVisible, ui->DTProxySettings->isChecked());
    settings.Set(UseProxy, ui->CBProxy->isChecked());
    settings.Set(ProxyServer, ui->EFProxyServer->text());
    settings.Set(ProxyPort, ui->EFProxyPort->text());
    settings.Set(UserID, ui->EFUserId->text());
    settings.Set(AddCatalog, ui->CBAddCatalog->isChecked());
    settings.Set(AdultContent, ui->CBAdultContent->isChecked());
    settings.Set(LastTags, ui->EFTags->text());
}

bool PublishWindow::mayClose()
{
    // The close box stays usable while an upload waits: it cancels the upload, quietly.
    if (m_busy && m_client) {
        m_cancelled = true;
        m_client->abort();
    }
    // Closing always goes on. After an abort, PublishPuzzle sees m_cancelled and the hidden
    // window, and skips resetting the controls.
    return true;
}

bool PublishWindow::eventFilter(QObject *watched, QEvent *event)
{
    // After the click that gave the focus has placed the cursor.
    if (watched == ui->EFURLPuzzle && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, ui->EFURLPuzzle, &QLineEdit::selectAll);
    return ZorenWindow::eventFilter(watched, event);
}

void PublishWindow::showMessage(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}

void PublishWindow::proxySettingsToggled(bool open)
{
    ui->DTProxySettings->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    // Only the fixed height changes: OpenHeight with the panel shown, ClosedHeight without it.
    setDesignSize(QSize(550, open ? OpenHeight : ClosedHeight), QSize(550, 299), false);
}

void PublishWindow::proxyToggled(bool use)
{
    for (QWidget *control :
         { static_cast<QWidget *>(ui->STProxyServer), static_cast<QWidget *>(ui->EFProxyServer),
           static_cast<QWidget *>(ui->EFProxyPort), static_cast<QWidget *>(ui->STProxyPort) })
        control->setEnabled(use);
}

void PublishWindow::copyAddress()
{
    ui->EFURLPuzzle->selectAll();
    QGuiApplication::clipboard()->setText(ui->EFURLPuzzle->text());
}

void PublishWindow::setBusy(bool busy)
{
    m_busy = busy;
    ui->PWUpload->setVisible(busy);
    ui->PBPublish->setEnabled(!busy);
    ui->STWait->setVisible(busy);
    // While the upload waits, Close cancels it; the texts are the language's of the moment.
    if (busy) {
        // Kept so that the idle texts return when the upload ends; showSent overwrites the wait
        // label in the meantime.
        m_closeText = ui->PBClose->text();
        m_waitText = ui->STWait->text();
        ui->PBClose->setText(
            Zoren->Lng(QStringLiteral("&Cancel"), QStringLiteral("PublishWindow.CancelUpload")));
    } else {
        ui->PBClose->setText(m_closeText);
        ui->STWait->setText(m_waitText);
    }
}

void PublishWindow::closeOrCancel()
{
    // While an upload waits, the button only cancels. The aborted wait returns in PublishPuzzle,
    // which restores the idle state.
    if (m_busy && m_client) {
        m_cancelled = true;
        m_client->abort();
        return;
    }
    close();
}

void PublishWindow::showSent(qint64 sent, qint64 total)
{
    // The share of the request sent, then "Wait..." again while the site answers.
    ui->STWait->setText(sent < total && total > 0 ? QStringLiteral("%1%").arg(sent * 100 / total)
                                                  : m_waitText);
}

bool PublishWindow::refuseIncompletePuzzle(const PuzzleForm &form)
{
    if (form.outcome == PuzzleForm::Outcome::Ready)
        return false;
    // Any outcome other than Ready or MissingFile gets the "no puzzle" message.
    if (form.outcome == PuzzleForm::Outcome::MissingFile) {
        showMessage(Zoren
                        ->Lng(QStringLiteral("A file of the puzzle cannot be read:\\n%1\\nCreate "
                                             "the puzzle again, then publish it."),
                              QStringLiteral("Msg.MissingFile"))
                        .replace(QStringLiteral("%1"), form.missingFile));
    } else {
        showMessage(Zoren->Lng(QStringLiteral("There is no puzzle to publish yet. Create the "
                                              "puzzle first, then publish it."),
                               QStringLiteral("Msg.NoPuzzle")));
    }
    return true;
}

// The site's own answer is told apart from a connection that failed: a refusal gives the site's
// reason; a failed transfer says what failed in words of the user's language, over http as over
// https.
QString PublishWindow::failureText(const UploadClient &client, bool proxyUsable,
                                   const QUrl &target) const
{
    const QString connection
        = Zoren->Lng(QStringLiteral("Error during upload puzzle. Check your connection."),
                     QStringLiteral("Msg.ErrorConnection"));
    // With unusable proxy settings nothing was sent, so only the general connection message is
    // given.
    if (!proxyUsable)
        return connection;
    // The transfer worked but the answer was no address: the site's refusal reason is added when
    // the body holds one.
    if (client.succeeded()) {
        const QString refusal = UploadAnswer::refusalReason(client.body());
        if (refusal.isEmpty())
            return connection;
        return Zoren->shownText(QStringLiteral("The site did not take the puzzle."),
                                QStringLiteral("Msg.SiteRefused"))
            + QLatin1Char('\n')
            + Zoren->Lng(QStringLiteral("The site says: %1"), QStringLiteral("Msg.SiteSays"))
                  .replace(QStringLiteral("%1"), refusal);
    }
    using Failure = UploadClient::Failure;
    struct Reason
    {
        Failure failure;
        const char *key;
        const char *text;
    };
    static const Reason reasons[] = {
        { Failure::HostNotFound, "Msg.UploadHostNotFound", "The address %1 cannot be found." },
        { Failure::Refused, "Msg.UploadRefused", "%1 does not take connections." },
        { Failure::TimedOut, "Msg.UploadTimedOut", "%1 did not answer in time." },
        { Failure::Broken, "Msg.UploadBroken",
          "The connection to %1 ended before the site answered." },
        { Failure::Untrusted, "Msg.UploadUntrusted", "The certificate of %1 is not trusted." },
        { Failure::Insecure, "Msg.UploadInsecure", "No secure connection to %1 could be made." },
        { Failure::Proxy, "Msg.UploadProxy", "The proxy %1 cannot be used." },
        { Failure::TooLarge, "Msg.UploadTooLarge",
          "The answer of %1 is too large to be the address of a puzzle." },
    };
    // Where the connection went: the site, or the proxy in front of it.
    const UploadClient::Endpoint to = client.endpoint(target);
    const bool usualPort = to.port == (target.scheme() == QLatin1String("https") ? 443 : 80);
    const QString place = usualPort ? to.host : QStringLiteral("%1:%2").arg(to.host).arg(to.port);
    QString reason = Zoren->shownText(QStringLiteral("The connection to %1 failed."),
                                      QStringLiteral("Msg.UploadFailed"));
    // A failure not in the table keeps the general "connection failed" text.
    for (const Reason &r : reasons) {
        if (r.failure == client.failure())
            reason = Zoren->shownText(QString::fromUtf8(r.text), QString::fromLatin1(r.key));
    }
    return connection + QLatin1Char('\n') + reason.replace(QStringLiteral("%1"), place);
}

void PublishWindow::PublishPuzzle()
{
    // Events keep running during the wait, so a call that comes while busy returns at once.
    if (m_busy)
        return;
    // The catalogue needs tags; blank or whitespace-only tags stop the upload before any file is
    // read.
    if (ui->CBAddCatalog->isChecked() && ui->EFTags->text().trimmed().isEmpty()) {
        showMessage(
            Zoren->Lng(QStringLiteral("You should fill Tags field to add puzzle to catalog!"),
                       QStringLiteral("Msg.YouShould")));
        ui->EFTags->setFocus();
        return;
    }

    // Every file is read before anything is sent; a puzzle with a file missing is not sent.
    const UploadChoices choices { ui->EFUserId->text().toUtf8(), ui->EFTags->text().toUtf8(),
                                  ui->CBAddCatalog->isChecked(), ui->CBAdultContent->isChecked() };
    // Without a puzzle, a default-built form goes through the same readiness check.
    const PuzzleForm form = m_puzzle ? PuzzleForm::build(*m_puzzle, choices) : PuzzleForm();
    if (refuseIncompletePuzzle(form))
        return;

    setBusy(true);
    // Reset before the client exists, so that only a cancel during this upload counts.
    m_cancelled = false;
    // The client lives on this stack frame, so the wait may end after the window has gone.
    UploadClient client;
    // Lets Cancel, the close box and the destructor abort this client.
    m_client = &client;
    client.setTimeout(m_timeoutMs);
    bool proxyUsable = true;
    if (ui->CBProxy->isChecked()) {
        // A blank server or a port above 65535 makes the proxy unusable. Nothing is then posted,
        // and the failure message gives only the general connection text.
        const int port = leadingNumber(ui->EFProxyPort->text());
        proxyUsable = port <= 65535 && !ui->EFProxyServer->text().isEmpty();
        client.setProxy(ui->EFProxyServer->text(), quint16(port));
    }
    const QUrl target = UploadTarget::uploadUrl(m_programFolder);
    if (proxyUsable) {
        // waitForFinished runs pending events, during which the window may close and be deleted.
        // The QPointer becomes null, and the function returns without touching any member.
        QPointer<PublishWindow> self(this);
        connect(&client, &UploadClient::sending, this, &PublishWindow::showSent);
        client.post(target, FormEncoder::encodeForm(form.form));
        client.waitForFinished();
        if (!self)
            return;
    }
    // Cleared before the results are read, so a later Cancel closes the window instead of aborting
    // a finished client.
    m_client = nullptr;
    // Cancelled with the Cancel button: back to idle, quietly. (Closing the window cancels too;
    // then the window is going and is left alone.)
    if (m_cancelled) {
        // Visible means the Cancel button stopped the upload; a hidden window was closed and is
        // being deleted.
        if (isVisible())
            setBusy(false);
        return;
    }

    const QByteArray answer = client.body();
    // Only an answer that UploadAnswer accepts as an address is shown. Anything else, even after a
    // successful transfer, becomes a failure message.
    if (proxyUsable && client.succeeded() && UploadAnswer::isPublishedAddress(answer)) {
        const QString address = QString::fromUtf8(answer);
        ui->EFURLPuzzle->setText(address);
        ui->PBCopy->setEnabled(true);
        ui->USTOpenPuzzle->URL = address;
        ui->USTOpenPuzzle->setEnabled(true);
    } else {
        showMessage(failureText(client, proxyUsable, target));
    }
    // Comes after the message box closes, so the Cancel text and the wheel stay until the user has
    // read the failure.
    setBusy(false);
}
