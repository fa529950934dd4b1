#pragma once

#include "BrowserCatcher.h"
#include "MainWindow.h"
#include "TPuzzleCreator.h"
#include "ui_MainWindow.h"

#include <QImage>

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
};

inline void writePicture(const QString &path, QSize size, const char *format = "PNG")
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    picture.save(path, format);
}
