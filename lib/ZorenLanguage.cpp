/*
 * Wraps a settings store of interface texts whose lookups fall back to the caller's default; each
 * load also swaps Qt's own translator for one matching the file's locale.
 */
#include "ZorenLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

ZorenLanguage::ZorenLanguage(const QString &fileName)
    : LangFile(fileName.trimmed().isEmpty() ? QStringLiteral("lang/default.lng") : fileName)
{
    LangSet = std::make_unique<ZorenSettings>(LangFile, false);
    loadQtTexts();
}

ZorenLanguage::~ZorenLanguage()
{
    if (StoreLang)
        Save(QString());
    if (qtTexts)
        QCoreApplication::removeTranslator(qtTexts.get());
}

QString ZorenLanguage::Get(const QString &defaultText, const QString &key)
{
    const QString answer = LangSet->Get(key, defaultText).toString();
    // ZorenSettings::Get already answers the default for a blank entry, so this catches only an
    // empty default.
    if (answer.isEmpty())
        return defaultText;
    // The default is recorded too, so a saved file lists every text the program asked for.
    if (StoreLang)
        LangSet->Set(key, answer);
    return answer;
}

void ZorenLanguage::Load(const QString &fileName)
{
    // LoadSettings merges, so without clearing, keys the new file lacks would keep the old
    // language's text.
    LangSet->Clear();
    LangFile = fileName;
    LangSet->LoadSettings(fileName);
    loadQtTexts();
}

void ZorenLanguage::loadQtTexts()
{
    // Only one qtbase translator stays installed across loads.
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts.get());
        qtTexts.reset();
    }
    // Read past Get so that the key is never recorded among the interface texts.
    const QString locale = LangSet->Get(QStringLiteral("Application.Locale")).toString().trimmed();
    if (locale.isEmpty() || !QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    qtTexts = std::move(translator);
}

void ZorenLanguage::Save(const QString &fileName)
{
    LangSet->SaveSettings(fileName);
}

void ZorenLanguage::Set(const QString &key, const QString &text)
{
    LangSet->Set(key, text);
}
