#pragma once

#include "BrowserCatcher.h"
#include "MainWindow.h"
#include "PuzzleCreation.h"
#include "TPuzzleCreator.h"
#include "ui_MainWindow.h"

#include <optional>

#include <QImage>
#include <QSemaphore>
#include <QTest>

// The main window with its dialogs answered by the test and its messages kept.
class TestableMainWindow : public MainWindow
{
public:
    QString imageAnswer;
    QString folderAnswer;
    QStringList dialogs; // title and starting folder of each dialog asked
    QStringList messages;
    QStringList questions;
    bool answerYes = false;
    int publishShown = 0;

    // A run is held at the first step it reaches with this stage and count until it is cancelled
    // or `resume` is released; `reached` is released when it gets there.
    std::optional<std::pair<TPuzzleCreator::Stage, int>> pauseAt;
    QSemaphore reached;
    QSemaphore resume;
    int runsStarted = 0;

    // Waits until the picture being read is shown and the puzzle being made is done.
    bool settle(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([this] { return !isReadingPicture() && !isCreating(); }, timeoutMs);
    }

protected:
    QString chooseImageFile(const QString &startFolder, const QString &title,
                            const QString &filter) override
    {
        dialogs << title << startFolder << filter;
        return imageAnswer;
    }
    QString chooseFolder(const QString &startFolder, const QString &title,
                         const QString &confirm) override
    {
        dialogs << title << startFolder << confirm;
        return folderAnswer;
    }
    void showMessage(const QString &text) override { messages << text; }
    bool askQuestion(const QString &text) override
    {
        questions << text;
        return answerYes;
    }
    void showPublishWindow() override { ++publishShown; }
    void runStarts(PuzzleCreation &run) override
    {
        ++runsStarted;
        if (!pauseAt)
            return;
        run.onStep = [this, &run, at = *pauseAt, held = false](const auto &step) mutable {
            if (held || step.stage != at.first || step.done != at.second)
                return;
            held = true;
            reached.release();
            while (!run.cancelRequested() && !resume.tryAcquire(1, 5)) { }
        };
    }
};

inline void writePicture(const QString &path, QSize size, const char *format = "PNG")
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    picture.save(path, format);
}
