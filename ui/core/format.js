// Pure formatting and reading of the core's answers: durations, French dates, panel lists, notices,
// the expiry rule and the account badge. Nothing here touches the page.

const EXPIRY_WINDOW_SECONDS = 14 * 86400;

export function pad2(value) {
  return String(value).padStart(2, '0');
}

// Milliseconds as [h:]mm:ss; negative or invalid durations count as zero.
export function clock(ms) {
  const total = Number.isFinite(Number(ms)) && Number(ms) > 0 ? Math.floor(Number(ms) / 1000) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const rest = `${pad2(minutes)}:${pad2(seconds)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

export function hour(seconds) {
  return new Date(Number(seconds) * 1000).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
}

export function date(seconds) {
  return new Date(Number(seconds) * 1000).toLocaleDateString('fr-FR', {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
}

export function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

// The account is due for the renewal banner: a known end date at most fourteen days ahead.
export function expiryDue(account, now) {
  if (!account || account.expiry_state !== 'dated') return false;
  const end = account.expires_at;
  if (!Number.isInteger(end)) return false;
  return end > now && end - now <= EXPIRY_WINDOW_SECONDS;
}

export function expiryText(account) {
  return `Votre abonnement expire le ${date(account.expires_at)}. Contactez VORNEX pour renouveler votre abonnement.`;
}

// Both shapes of the panel's lists: a bare list or an object holding it under `key`.
export function listOf(answer, key) {
  if (Array.isArray(answer)) return answer;
  if (answer && Array.isArray(answer[key])) return answer[key];
  return [];
}

// The first notice not shown yet in this page's life, marked as shown; with its toast text.
export function nextNotice(answer, seen) {
  for (const row of listOf(answer, 'notices')) {
    if (!row || typeof row !== 'object') continue;
    const identity = `${row.id ?? ''}${row.body ?? ''}`;
    if (seen.has(identity)) continue;
    seen.add(identity);
    const body = row.body ? row.body : row.message || '';
    return row.title ? `${row.title} · ${body}` : body;
  }
  return null;
}

export function activeAccount(summary) {
  if (!summary || !Array.isArray(summary.accounts)) return null;
  return summary.accounts.find((account) => account.active) || null;
}

export function badgeText(summary) {
  const account = activeAccount(summary);
  if (!account) return '';
  return summary.family_name ? `${account.label} · ${summary.family_name}` : account.label;
}

// The system the program runs on, as the host names it, then the version: "Linux 1.0.0".
export function platformVersion(summary) {
  return [summary && summary.platform, summary && summary.version].filter(Boolean).join(' ');
}

// Counts as French readers group digits: "100 000".
export function grouped(count) {
  return new Intl.NumberFormat('fr-FR').format(Number(count) || 0);
}

// Today's local date as the date field writes it: year-month-day.
export function localDay(at = new Date()) {
  return `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())}`;
}

// "20:00 – 21:30": the span of a guide entry in French times.
export function span(entry) {
  return `${hour(entry.start)} – ${hour(entry.end)}`;
}

// The parts that have a value, joined by " · ".
export function joined(parts) {
  return parts.filter((part) => part !== undefined && part !== null && String(part) !== '').join(' · ');
}
