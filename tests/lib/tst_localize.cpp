/*
 * Tests Zoren->Localize, which replaces a window's title, help and control texts with entries from
 * the language file of a ServicesFixture. Keys are built from the window name, the control kind
 * and the object name. KindsWindow builds one control of each kind plus a menu bar, so a single
 * Localize call shows which keys each kind reads and which it ignores. Each slot creates the
 * fixture first because Localize is reached through Zoren, which the fixture sets, and the window,
 * declared later, is destroyed first. With no language entries, the layout's own texts stay.
 */
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "UrlStaticText.h"
#include "ZorenEdit.h"
#include "ZorenWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// One control of every kind, named as a layout names them.
class KindsWindow : public ZorenWindow
{
public:
    KindsWindow()
    {
        // Name is passed to Localize by the tests as the section to read.
        Name = QStringLiteral("KindsWindow");
        setWindowTitle(QStringLiteral("Layout title"));
        auto *central = new QWidget(this);
        setCentralWidget(central);
        // Puts each control under the central widget and names it, so findChild can reach it by
        // name.
        auto add = [&](QWidget *w, const char *name) {
            w->setParent(central);
            w->setObjectName(QLatin1String(name));
        };
        add(new QLabel(QStringLiteral("label")), "STLabel");
        add(new UrlStaticText, "USTLink");
        add(new QPushButton(QStringLiteral("push")), "PBPush");
        add(new QLineEdit(QStringLiteral("typed text")), "EFField");
        add(new ZorenEdit, "EFZoren");
        add(new QToolButton, "BBBevel");
        // A tool button with an arrow: the test expects it to keep empty text even though a
        // BevelButton key names it.
        auto *triangle = new QToolButton;
        triangle->setArrowType(Qt::DownArrow);
        add(triangle, "DTTriangle");
        add(new QCheckBox(QStringLiteral("check")), "CBCheck");
        add(new QGroupBox(QStringLiteral("group")), "GBGroup");
        auto *list = new QTreeWidget;
        list->setHeaderLabels({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
        add(list, "LBHeaded");
        // With its header hidden, this list is expected to keep Qt's default header text "1"
        // despite a key for column 0.
        auto *bare = new QTreeWidget;
        bare->setHeaderHidden(true);
        add(bare, "LBBare");
        auto *tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("one"));
        tabs->addTab(new QWidget, QStringLiteral("two"));
        add(tabs, "TPTabs");
        add(new QRadioButton(QStringLiteral("radio")), "RBRadio");
        // A combo that cannot be edited; the editable one below is expected to read a different
        // kind of key.
        auto *popup = new QComboBox;
        popup->addItems({ QStringLiteral("1"), QStringLiteral("2") });
        add(popup, "PMPopup");
        auto *combo = new QComboBox;
        combo->setEditable(true);
        combo->addItem(QStringLiteral("item"));
        add(combo, "CBCombo");

        auto *bar = new QMenuBar;
        QMenu *file = bar->addMenu(QStringLiteral("&File"));
        file->setObjectName(QStringLiteral("FileMenu"));
        file->addAction(QStringLiteral("First"))->setObjectName(QStringLiteral("FirstItem"));
        // The separator gets an object name of its own, so the test can show that a key naming it
        // still leaves it without text.
        file->addSeparator()->setObjectName(QStringLiteral("UntitledMenu0"));
        file->addAction(QStringLiteral("Last"))->setObjectName(QStringLiteral("LastItem"));
        setMenuBar(bar);
    }
    // findChild returns null when no child of type T has that object name.
    template<class T> T *control(const char *name) const
    {
        return findChild<T *>(QLatin1String(name));
    }
};

} // namespace

class TestLocalize : public QObject
{
    Q_OBJECT

private slots:
    // With an empty language file, the title, texts, tooltips, tab labels and menu titles stay as
    // the layout built them, and no tooltip is added.
    void noLanguageFileKeepsTheLayout()
    {
        ServicesFixture services;
        KindsWindow window;
        Zoren->Localize(&window, window.Name);
        QCOMPARE(window.windowTitle(), QStringLiteral("Layout title"));
        QCOMPARE(window.control<QPushButton>("PBPush")->text(), QStringLiteral("push"));
        QCOMPARE(window.control<QPushButton>("PBPush")->toolTip(), QString());
        QCOMPARE(window.control<QTabWidget>("TPTabs")->tabText(1), QStringLiteral("two"));
        QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("&File"));
    }

    void everyKindTakesItsKeys()
    {
        // Keys take the form Kind.ObjectName, with .Help for tooltips and .N for header columns or
        // tabs. Entries whose value is "never" or "must not replace the text" name things the test
        // expects Localize to leave alone. The "\\n" in the C++ literal puts a backslash and an n
        // into the file.
        ServicesFixture services("[KindsWindow]\n"
                                 "Title=Titel\n"
                                 "Help=Fensterhilfe\n"
                                 "StaticText.STLabel=Beschriftung\n"
                                 "StaticText.STLabel.Help=Hilfe zur Beschriftung\n"
                                 "StaticText.USTLink=Verweis\n"
                                 "PushButton.PBPush=Druck\\nzweite Zeile\n"
                                 "PushButton.PBPush.Help=Knopfhilfe\n"
                                 "EditField.EFField=must not replace the text\n"
                                 "EditField.EFField.Help=Feldhilfe\n"
                                 "EditField.EFZoren.Help=Zoren-Feldhilfe\n"
                                 "BevelButton.BBBevel=Kante\n"
                                 "BevelButton.DTTriangle=never\n"
                                 "CheckBox.CBCheck=Haken\n"
                                 "GroupBox.GBGroup=Gruppe\n"
                                 "ListBox.LBHeaded.0=A\n"
                                 "ListBox.LBHeaded.2=C\n"
                                 "ListBox.LBBare.0=never\n"
                                 "TabPanel.TPTabs.0=eins\n"
                                 "TabPanel.TPTabs.1=zwei\n"
                                 "TabPanel.TPTabs.Help=never\n"
                                 "RadioButton.RBRadio=Knopf\n"
                                 "PopupMenu.PMPopup=never\n"
                                 "PopupMenu.PMPopup.Help=Auswahlhilfe\n"
                                 "ComboBox.CBCombo.Help=Kombihilfe\n"
                                 "PopupMenu.CBCombo.Help=never\n"
                                 "Menu.FileMenu=&Datei\n"
                                 "Menu.FileMenu.FirstItem=Erster\n"
                                 "Menu.FileMenu.UntitledMenu0=never\n"
                                 "Menu.FileMenu.LastItem=Letzter\n");
        KindsWindow window;
        Zoren->Localize(&window, window.Name);

        QCOMPARE(window.windowTitle(), QStringLiteral("Titel"));
        QCOMPARE(window.whatsThis(), QStringLiteral("Fensterhilfe"));
        QCOMPARE(window.control<QLabel>("STLabel")->text(), QStringLiteral("Beschriftung"));
        QCOMPARE(window.control<QLabel>("STLabel")->toolTip(),
                 QStringLiteral("Hilfe zur Beschriftung"));
        QCOMPARE(window.control<QLabel>("USTLink")->text(), QStringLiteral("Verweis"));
        // One line break, and no carriage return for Qt to draw as a glyph.
        QCOMPARE(window.control<QPushButton>("PBPush")->text(),
                 QStringLiteral("Druck\nzweite Zeile"));
        QCOMPARE(window.control<QPushButton>("PBPush")->toolTip(), QStringLiteral("Knopfhilfe"));
        // An edit field takes only its help, and its typed text is kept.
        QCOMPARE(window.control<QLineEdit>("EFField")->text(), QStringLiteral("typed text"));
        QCOMPARE(window.control<QLineEdit>("EFField")->toolTip(), QStringLiteral("Feldhilfe"));
        // ZorenEdit is read under the EditField kind as well.
        QCOMPARE(window.control<QLineEdit>("EFZoren")->toolTip(),
                 QStringLiteral("Zoren-Feldhilfe"));
        QCOMPARE(window.control<QToolButton>("BBBevel")->text(), QStringLiteral("Kante"));
        // The arrow button keeps its empty text even though a BevelButton key names it.
        QCOMPARE(window.control<QToolButton>("DTTriangle")->text(), QString());
        QCOMPARE(window.control<QCheckBox>("CBCheck")->text(), QStringLiteral("Haken"));
        QCOMPARE(window.control<QGroupBox>("GBGroup")->title(), QStringLiteral("Gruppe"));
        // Columns without a key keep their layout text, so column 1 stays "b".
        QTreeWidgetItem *heading = window.control<QTreeWidget>("LBHeaded")->headerItem();
        QCOMPARE(heading->text(0), QStringLiteral("A"));
        QCOMPARE(heading->text(1), QStringLiteral("b"));
        QCOMPARE(heading->text(2), QStringLiteral("C"));
        QCOMPARE(window.control<QTreeWidget>("LBBare")->headerItem()->text(0), QStringLiteral("1"));
        QCOMPARE(window.control<QTabWidget>("TPTabs")->tabText(0), QStringLiteral("eins"));
        QCOMPARE(window.control<QTabWidget>("TPTabs")->tabText(1), QStringLiteral("zwei"));
        // TabPanel.TPTabs.Help is not applied: the tab widget's tooltip stays empty.
        QCOMPARE(window.control<QTabWidget>("TPTabs")->toolTip(), QString());
        QCOMPARE(window.control<QRadioButton>("RBRadio")->text(), QStringLiteral("Knopf"));
        // A combo that cannot be edited reads the PopupMenu kind for its help, but its items keep
        // their text.
        auto *popup = window.control<QComboBox>("PMPopup");
        QCOMPARE(popup->toolTip(), QStringLiteral("Auswahlhilfe"));
        QCOMPARE(popup->itemText(0), QStringLiteral("1"));
        // The editable combo reads the ComboBox kind, and the PopupMenu key naming it is ignored.
        QCOMPARE(window.control<QComboBox>("CBCombo")->toolTip(), QStringLiteral("Kombihilfe"));

        // Menu items are keyed under their menu's object name, as in Menu.FileMenu.FirstItem.
        const QList<QAction *> items = window.menuBar()->actions().first()->menu()->actions();
        QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("&Datei"));
        QCOMPARE(items[0]->text(), QStringLiteral("Erster"));
        QVERIFY(items[1]->isSeparator());
        // The separator stays without text even though a key names it.
        QCOMPARE(items[1]->text(), QString());
        QCOMPARE(items[2]->text(), QStringLiteral("Letzter"));

        // Localising again with the same language changes nothing.
        Zoren->Localize(&window, window.Name);
        // The button's line break must come through a second pass unchanged.
        QCOMPARE(window.control<QPushButton>("PBPush")->text(),
                 QStringLiteral("Druck\nzweite Zeile"));
    }

    // With an empty window name, the window's own keys are read from the common section, and
    // control keys from a section named after the kind, with the object name as the entry.
    void emptyNameUsesBareKeys()
    {
        ServicesFixture services("[common]\nTitle=Ohne Namen\n[PushButton]\nPBPush=ohne\n");
        KindsWindow window;
        Zoren->Localize(&window, QString());
        QCOMPARE(window.windowTitle(), QStringLiteral("Ohne Namen"));
        QCOMPARE(window.control<QPushButton>("PBPush")->text(), QStringLiteral("ohne"));
    }
};

PICTAVIA_TEST(TestLocalize)
#include "tst_localize.moc"
