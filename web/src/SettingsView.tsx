// The settings page's frame: its head and the way back to the layout.

export interface SettingsViewProps {
  localName: string;
  onBack: () => void;
}

export function SettingsView({ localName, onBack }: SettingsViewProps) {
  return (
    <section className="settings" aria-label="Settings">
      <div className="settings-head">
        <h1 className="settings-title">Settings</h1>
        <span className="desk-meta">These apply to {localName}. Each machine has its own.</span>
        <button type="button" className="desk-link-button" onClick={onBack}>
          Back to the layout
        </button>
      </div>
    </section>
  );
}
