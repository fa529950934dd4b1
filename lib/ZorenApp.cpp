#include "ZorenApp.h"

#include "ZorenGlobal.h"

ZorenApp::ZorenApp(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

ZorenApp::~ZorenApp()
{
    closeApplication();
}

void ZorenApp::openApplication()
{
    m_zoren = std::make_unique<ZorenClass>(QString());
    Zoren = m_zoren.get();
    Open();
}

void ZorenApp::closeApplication()
{
    if (!m_zoren)
        return;
    Close();
    m_zoren->close();
    m_zoren.reset();
}
