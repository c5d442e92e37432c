/*
 * Gives the notes settings screens their values and passes the user's edits on to SettingsActions
 * or the settings store. The property getters work out their value afresh from the configuration,
 * AppState or SettingsActions and hand it to m_changes.watched(), which remembers the first value
 * read. When SettingsActions reports a change, recheck() reads the remembered properties again and
 * emits the signals of those that differ. The setters therefore emit nothing themselves, and a
 * property that skips watched() would never notify.
 */
#include "ui/models/notes_settings.h"

#include "app/app_coordinator.h"
#include "app/settings/settings_actions.h"
#include "ui/presentation/screen_status.h"

namespace kelvra {

NotesSettings::NotesSettings(AppCoordinator& coordinator, SettingsActions& actions, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_actions(actions), m_changes(*this)
{
    // This is the class's only source of notifications: a change in the settings or in AppState
    // reaches the screen once SettingsActions::changed follows it.
    connect(&m_actions, &SettingsActions::changed, this, [this] { m_changes.recheck(); });
}

// The name given to watched() must match the Q_PROPERTY name exactly, because it is looked up in
// the meta-object and an unknown name trips an assertion in debug builds.
QString NotesSettings::provider() const { return m_changes.watched("provider", rawValue(m_coordinator.settings().config().postProcessingProvider)); }

QString NotesSettings::providerSummary() const
{
    // Shares providerChanged with provider and the symbol, so a switch that alters all three
    // values still emits one signal.
    return m_changes.watched("providerSummary", ProviderChip::of(m_coordinator.settings().config().postProcessingProvider).text);
}

QString NotesSettings::providerSummarySymbol() const
{
    return m_changes.watched("providerSummarySymbol", ProviderChip::of(m_coordinator.settings().config().postProcessingProvider).symbol);
}

QString NotesSettings::providerStatusText() const
{
    return m_changes.watched("providerStatusText", m_coordinator.appState().postProcessingIssue().value_or(QStringLiteral("Ready")));
}

bool NotesSettings::providerAvailable() const { return m_changes.watched("providerAvailable", m_coordinator.appState().postProcessingAvailable()); }
bool NotesSettings::agentCLIOffered() const { return m_changes.watched("agentCLIOffered", m_actions.developerMode()); }

void NotesSettings::chooseProvider(const QString& provider)
{
    const std::optional<PostProcessingProvider> chosen = fromRawValue<PostProcessingProvider>(provider);
    // A name that is no provider's raw value leaves the current provider in place.
    if (!chosen) return;
    m_actions.setPostProcessingProvider(*chosen);
    // The offline provider's picker lists the installed Ollama models, so choosing it also asks
    // for a new list.
    if (*chosen == PostProcessingProvider::offline) m_actions.refreshOllamaModels();
}

bool NotesSettings::openAIKeyIsSet() const { return m_changes.watched("openAIKeyIsSet", m_actions.openAIAPIKeyIsSet()); }
// Not passed through watched(): this is an invokable and not a property, so the lookup by name
// would fail.
QString NotesSettings::openAIKeyValue() const { return m_actions.openAIAPIKeyValue(); }
void NotesSettings::saveOpenAIKey(const QString& key) { m_actions.saveOpenAIAPIKey(key); }
void NotesSettings::removeOpenAIKey() { m_actions.saveOpenAIAPIKey(QString()); }

QStringList NotesSettings::openAIModelChoices() const
{
    QStringList labels;
    for (const OpenAIModelChoice& choice : kelvra::openAIModelChoices()) labels.append(choice.title + QStringLiteral(" — ") + choice.detail);
    const QString configured = m_coordinator.settings().config().openAIModel;
    // An index equal to the number of labels means that the configured model is not in the
    // catalogue. With 3 catalogue entries the index is 3, and the label appended here lands on row
    // 3. Calling the getter may also register openAIModelIndex in the middle of a recheck, which
    // recheck() allows for by collecting its keys first.
    if (openAIModelIndex() == labels.size()) labels.append(configured); // a model of the user's own
    return m_changes.watched("openAIModelChoices", labels);
}

int NotesSettings::openAIModelIndex() const
{
    const QString configured = m_coordinator.settings().config().openAIModel;
    const QVector<OpenAIModelChoice>& choices = kelvra::openAIModelChoices();
    // The search stops at choices.size() when nothing matches, which is the row
    // openAIModelChoices() adds for a model outside the catalogue.
    qsizetype index = 0;
    while (index < choices.size() && choices.at(index).id != configured) ++index;
    return m_changes.watched("openAIModelIndex", static_cast<int>(index));
}

void NotesSettings::selectOpenAIModel(int index)
{
    const QVector<OpenAIModelChoice>& choices = kelvra::openAIModelChoices();
    // The extra row for a model outside the catalogue fails the range check, so picking it keeps
    // the configured model.
    if (index >= 0 && index < choices.size()) m_actions.setOpenAIModel(choices.at(index).id);
}

QStringList NotesSettings::ollamaChoicesFor(const QStringList& installed, const QString& configured)
{
    QStringList entries = installed;
    // The extra entry goes last so that the rows before it keep their index in the installed list.
    // With "a" and "b" installed and "c" configured, the entries are "a", "b" and "c (not
    // installed)".
    if (!installed.contains(configured)) entries.append(configured + QStringLiteral(" (not installed)"));
    return entries;
}

QStringList NotesSettings::ollamaModelChoices() const
{
    return m_changes.watched("ollamaModelChoices",
                             ollamaChoicesFor(m_coordinator.appState().ollamaModels(), m_coordinator.settings().config().ollamaModel));
}

int NotesSettings::ollamaModelIndex() const
{
    const QStringList& installed = m_coordinator.appState().ollamaModels();
    const qsizetype found = installed.indexOf(m_coordinator.settings().config().ollamaModel);
    // Falls back to the row after the installed models, where ollamaChoicesFor() puts the missing
    // one: with 2 installed models that is row 2.
    return m_changes.watched("ollamaModelIndex", static_cast<int>(found >= 0 ? found : installed.size()));
}

bool NotesSettings::hasOllamaModels() const { return m_changes.watched("hasOllamaModels", !m_coordinator.appState().ollamaModels().isEmpty()); }
QString NotesSettings::ollamaModel() const { return m_changes.watched("ollamaModel", m_coordinator.settings().config().ollamaModel); }

void NotesSettings::selectOllamaModel(int index)
{
    const QStringList& installed = m_coordinator.appState().ollamaModels();
    // Takes the name from the installed list and not from the labels, so the " (not installed)"
    // suffix cannot end up in the configuration. The marked row is out of range here and changes
    // nothing.
    if (index >= 0 && index < installed.size()) m_actions.setOllamaModel(installed.at(index));
}

// -1 stands for having no progress value to show.
double NotesSettings::ollamaProgress() const { return m_changes.watched("ollamaProgress", m_coordinator.appState().ollamaPullProgress().value_or(-1)); }
bool NotesSettings::ollamaDownloading() const { return m_changes.watched("ollamaDownloading", m_actions.ollamaDownloadRunning()); }
QString NotesSettings::ollamaMessage() const { return m_changes.watched("ollamaMessage", m_coordinator.appState().ollamaSetupMessage().value_or(QString())); }
// Matches the whole text, so this wording must stay equal to the message put into AppState. It
// shares ollamaMessageChanged because it depends on nothing else.
bool NotesSettings::ollamaNotRunning() const { return m_changes.watched("ollamaNotRunning", ollamaMessage() == QLatin1String("Ollama is not running.")); }
void NotesSettings::refreshOllama() { m_actions.refreshOllamaModels(); }
void NotesSettings::downloadOllamaModel() { m_actions.downloadRecommendedOllamaModel(); }
void NotesSettings::cancelOllamaDownload() { m_actions.cancelOllamaModelDownload(); }
void NotesSettings::openOllamaInstaller() { m_actions.openOllamaInstaller(); }

QString NotesSettings::agentBackendLabel() const { return m_changes.watched("agentBackendLabel", m_actions.agentCLIBackendLabel()); }
bool NotesSettings::googleConnected() const { return m_changes.watched("googleConnected", m_coordinator.settings().googleDocsConfigured()); }
bool NotesSettings::googleClientAvailable() const { return m_changes.watched("googleClientAvailable", m_actions.googleClient().has_value()); }

QString NotesSettings::googleFooter() const
{
    return m_changes.watched("googleFooter",
                             googleClientAvailable()
                                 ? QStringLiteral("Google sign-in only grants access to files lumra. creates. A local Markdown note is always kept.")
                                 : QStringLiteral("Google Docs needs a Google OAuth client: enter its client ID and client secret above."));
}

QString NotesSettings::googleClientId() const
{
    return m_changes.watched("googleClientId", m_coordinator.settings().config().googleClientId.value_or(QString()));
}

QString NotesSettings::googleClientSecret() const
{
    return m_changes.watched("googleClientSecret", m_coordinator.settings().config().googleClientSecret.value_or(QString()));
}

bool NotesSettings::googleClientFieldsShown() const
{
    const KelvraConfig& config = m_coordinator.settings().config();
    // An ID made only of spaces counts as no client of the user's own.
    const bool ownClient = config.googleClientId && !config.googleClientId->trimmed().isEmpty();
    // A connected account hides the fields in each case. Without one, they show for the user's own
    // client or when there is no client at all, and stay hidden when googleClient() has one and
    // the configuration has no ID.
    return m_changes.watched("googleClientFieldsShown", !m_coordinator.settings().googleDocsConfigured() && (ownClient || !m_actions.googleClient()));
}

void NotesSettings::saveGoogleClient(const QString& clientId, const QString& clientSecret) { m_actions.setGoogleClient(clientId, clientSecret); }

bool NotesSettings::googleSignInRunning() const { return m_changes.watched("googleSignInRunning", m_actions.googleSignInRunning()); }
QString NotesSettings::googleMessage() const { return m_changes.watched("googleMessage", m_coordinator.appState().googleSetupMessage().value_or(QString())); }
bool NotesSettings::createGoogleDoc() const { return m_changes.watched("createGoogleDoc", m_coordinator.settings().config().createGoogleDoc); }

void NotesSettings::setCreateGoogleDoc(bool enabled)
{
    // The getter returns the current setting and not the remembered one, so this comparison holds
    // even before a recheck, and an unchanged value causes no settings update.
    if (enabled == createGoogleDoc()) return;
    m_coordinator.settings().update([enabled](KelvraConfig& config) { config.createGoogleDoc = enabled; });
}

void NotesSettings::connectGoogle()
{
    // A second request while a sign-in is running is dropped.
    if (!googleSignInRunning()) m_actions.connectGoogleDocs();
}

void NotesSettings::disconnectGoogle() { m_actions.disconnectGoogleDocs(); }

} // namespace kelvra
