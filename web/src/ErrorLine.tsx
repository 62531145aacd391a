/** A failure text beside the control that caused it; nothing without a text. */
export function ErrorLine({ text }: { text?: string | null }) {
  if (!text) return null;
  return <span className="desk-error">{text}</span>;
}
