/*
 * Registers the embedded resources once and keeps the one Qt translator that may be installed, so
 * that loading and unloading can each be repeated.
 */
#include "ui/Resources.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

// Q_INIT_RESOURCE names functions of the global namespace.
static void InitUiResources() {
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
}

namespace Ui {

void InitResources() {
    static const bool initialised = (InitUiResources(), true);
    (void)initialised;
}

namespace {

// The slot both functions share; null means not installed. Returned by reference so that they can
// set and clear it.
QTranslator*& QtTranslator() {
    static QTranslator* installed = nullptr;
    return installed;
}

}  // namespace

bool LoadQtTranslation() {
    InitResources();
    QTranslator*& installed = QtTranslator();
    if (installed != nullptr) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QString::fromLatin1(kQtTranslationResource)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Nothing is remembered after a failure, so the next call tries again from the start.
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

void UnloadQtTranslation() {
    QTranslator*& installed = QtTranslator();
    if (installed == nullptr) return;
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
}

}  // namespace Ui
