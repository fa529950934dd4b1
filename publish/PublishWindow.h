#pragma once

#include "ZorenWindow.h"

#include <memory>

#include <QPointer>

namespace Ui {
class PublishWindow;
}
class TPuzzleCreator;
class UploadClient;
class QUrl;

// The dialog that shares the puzzle created last on the community site: user id, tags, the
// catalogue and adult flags and an optional HTTP proxy, remembered between runs under
// "ProxySettingsVisible", "UseProxy", "ProxyServer", "ProxyPort", "UserID", "AddCatalog",
// "AdultContent" and "LastTags". Publish sends the whole puzzle in one form post and shows the
// address the site answers with; Copy puts it on the clipboard and the link opens it.
//
// The puzzle is read, never changed; it must outlive the window. Uploads go to the community
// site, or to the test server named by "local.txt" in `programFolder` (UploadTarget.h).
// There is at most one window; it is destroyed when it closes. While an upload waits, the Close
// button is a Cancel button and the wait label shows how much of the request has been sent;
// closing the window then cancels the upload first.
class PublishWindow : public ZorenWindow
{
    Q_OBJECT

public:
    // An empty programFolder stands for the folder of the running program.
    explicit PublishWindow(const TPuzzleCreator *puzzle, const QString &programFolder = QString(),
                           QWidget *parent = nullptr);
    ~PublishWindow() override;

    // The open publish window, or a new one for that puzzle.
    static PublishWindow *instance(const TPuzzleCreator *puzzle);
    // Shows the window modally; returns when it has closed.
    void ShowPublish();

    // Sends the puzzle and waits for the answer (pending events keep running meanwhile).
    void PublishPuzzle();
    bool isBusy() const { return m_busy; }

    // Sets the upload's time-out; 300 seconds unless changed.
    void setUploadTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    static constexpr int OpenHeight = 380;
    static constexpr int ClosedHeight = 295;

protected:
    void Open() override;
    void Close() override;
    bool mayClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The message box of the upload's failures.
    virtual void showMessage(const QString &text);

    std::unique_ptr<Ui::PublishWindow> ui;

private:
    void proxySettingsToggled(bool open);
    void proxyToggled(bool use);
    void copyAddress();
    void setBusy(bool busy);
    void closeOrCancel();
    void showSent(qint64 sent, qint64 total);
    // Message keys and defaults of the form's failures; false when the form is ready.
    bool refuseIncompletePuzzle(const class PuzzleForm &form);
    // The message for an upload that published nothing.
    QString failureText(const UploadClient &client, bool proxyUsable, const QUrl &target) const;

    const TPuzzleCreator *m_puzzle;
    QString m_programFolder;
    QPointer<UploadClient> m_client;
    int m_timeoutMs;
    bool m_busy = false;
    bool m_cancelled = false;
    QString m_closeText; // the Close button's and the wait label's texts while busy
    QString m_waitText;
};
