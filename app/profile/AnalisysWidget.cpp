/*
 * Keeps one data provider per analysis window and refuses to swap it or start a read while the
 * provider is reading. setDataProvider drops the old provider's connections and schedules its
 * deletion, then followProvider wires the new provider's notifications to virtual slots that
 * subclasses override. When an offer is refused, m_refused is set so that the next startReading
 * returns false once and clears the flag. Reads go into traces that subclasses build through
 * createTrace.
 */
#include "profile/AnalisysWidget.h"

#include "core/Logger.h"
#include "dataproviders/DataProvider.h"
#include "device/Recording.h"
#include "platform/Prompts.h"

AnalisysWidget::AnalisysWidget(const QString &name)
    : QMainWindow(nullptr)
    , m_name(name)
{ }

AnalisysWidget::~AnalisysWidget()
{
    // The provider's destructor stops its worker and waits for it.
    delete provider;
}

bool AnalisysWidget::setDataProvider(DataProvider *newProvider)
{
    // Offering the provider already held changes nothing; offering null when none is held returns
    // false.
    if (newProvider == provider)
        return newProvider != nullptr;
    if (readGoing()) {
        logger.log(INFO, "New data source refused: a read is in progress");
        delete newProvider;
        refuseRunningRead();
        // The read that was to follow must not restart the provider that is still held.
        m_refused = true;
        return false;
    }
    // A provider taken now clears any refusal left over from an earlier offer.
    m_refused = false;
    if (provider) {
        disconnect(provider, nullptr, this, nullptr);
        // Notifications it queued before finishing still reach the slots, which ask it for its
        // trace: it goes once they are delivered.
        provider->deleteLater();
    }
    provider = newProvider;
    followProvider(provider);
    return provider != nullptr;
}

void AnalisysWidget::followProvider(DataProvider *followed)
{
    if (!followed)
        return;
    connect(followed, &DataProvider::dataReadStarted, this, &AnalisysWidget::dataReadStarted);
    connect(followed, &DataProvider::dataReadFinished, this, &AnalisysWidget::dataReadFinished);
    connect(followed, &DataProvider::dataBatchReady, this, &AnalisysWidget::dataBatchReady);
    connect(followed, &DataProvider::dataReset, this, &AnalisysWidget::dataReset);
    connect(followed, &DataProvider::dataReadError, this, &AnalisysWidget::dataReadError);
}

bool AnalisysWidget::startReading(int traceKind)
{
    // Only the first read after a refused offer is skipped, because this call clears the flag;
    // later reads go ahead normally.
    if (m_refused) {
        m_refused = false;
        return false;
    }
    if (!provider)
        return false;
    if (readGoing()) {
        refuseRunningRead();
        return false;
    }
    AbstractTrace *trace = createTrace(traceKind);
    if (!trace) {
        logger.log(INFO, "No trace of kind " + std::to_string(traceKind) + " to read into");
        return false;
    }
    provider->start(trace);
    return true;
}

bool AnalisysWidget::readGoing() const
{
    return provider && provider->isReading();
}

void AnalisysWidget::refuseRunningRead()
{
    Prompts::instance()->warning(this, QStringLiteral("Ошибка"), Recording::stillReadingText());
}

AbstractTrace *AnalisysWidget::createTrace(int)
{
    // Because the base makes no trace, startReading logs and returns false unless a subclass
    // overrides this.
    return nullptr;
}

void AnalisysWidget::dataReadStarted() { }

void AnalisysWidget::dataBatchReady(int, int) { }

void AnalisysWidget::dataReadFinished() { }

void AnalisysWidget::dataReadError(QString) { }

void AnalisysWidget::dataReset() { }
