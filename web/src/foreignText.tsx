// Texts that come from other machines (names, addresses, notices) are shown
// isolated from the page's own words, so that a character in them that
// changes the direction of text cannot reorder what stands around them. In
// markup a <bdi> does it; in plain texts (tooltips, lines put together from
// parts) the text is wrapped in first-strong isolate marks, balanced so that
// the text can neither close the isolate early nor leave one open. A name
// that holds such characters also carries a visible mark where a user
// decides whom to trust. The texts themselves are never changed in records
// or requests.

const firstStrongIsolate = '\u2068';
const popIsolate = '\u2069';
const isolateInitiators = new Set(['\u2066', '\u2067', '\u2068']);

/** Embeddings, overrides and isolates: U+202A–U+202E and U+2066–U+2069. */
const directionControl = /[\u202A-\u202E\u2066-\u2069]/;

export function hasDirectionControl(text: string): boolean {
  return directionControl.test(text);
}

/**
 * The text wrapped in a first-strong isolate for plain-text places. A pop of
 * an isolate that the text never opened gets an initiator of its own in front,
 * and an isolate that the text leaves open is closed before the final pop.
 */
export function isolated(text: string): string {
  let open = 0;
  let unopened = 0;
  for (const c of text) {
    if (isolateInitiators.has(c)) open++;
    else if (c === popIsolate) {
      if (open > 0) open--;
      else unopened++;
    }
  }
  return firstStrongIsolate.repeat(unopened + 1) + text + popIsolate.repeat(open + 1);
}

const controlNames: Record<string, string> = {
  '\u202A': 'LRE',
  '\u202B': 'RLE',
  '\u202C': 'PDF',
  '\u202D': 'LRO',
  '\u202E': 'RLO',
  '\u2066': 'LRI',
  '\u2067': 'RLI',
  '\u2068': 'FSI',
  '\u2069': 'PDI',
};

/** The text in its stored order with every direction control spelt out, for the mark's tooltip. */
export function storedOrder(text: string): string {
  return [...text].map((c) => (c in controlNames ? `[${controlNames[c]}]` : c)).join('');
}

/**
 * A name from another machine, isolated, followed by the mark when it holds
 * direction controls. A name that may be cut short has its whole text as its
 * tooltip.
 */
export function ForeignName({ name, className, cut = false }: { name: string; className?: string; cut?: boolean }) {
  return (
    <>
      <bdi className={className} title={cut ? isolated(name) : undefined}>
        {name}
      </bdi>
      <DirectionMark text={name} />
    </>
  );
}

/** The visible mark of a text that holds direction controls; nothing for any other text. */
export function DirectionMark({ text }: { text: string }) {
  if (!hasDirectionControl(text)) return null;
  const order = storedOrder(text);
  return (
    <span
      className="desk-direction-mark"
      role="img"
      aria-label={`Reordered name, stored as ${isolated(order)}`}
      title={`This name holds characters that change the order in which it reads. Stored as: ${isolated(order)}`}
    >
      reordered
    </span>
  );
}
