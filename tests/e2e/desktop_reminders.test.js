// A reminder in the desktop program on its own X display (Xvfb) and a private session bus whose
// notification service is a stub that records what it is asked to show. The account and its
// reminder are made through the headless program on the same folders; the window's own check
// then announces the reminder once.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { FakeServices, Player, launchBrowser, openPage, signIn, tempFolder, buildDir } = require('./harness');
const { Display, missing, until, withDesktop } = require('./desktop');
const { reminderScenario } = require('./reminder_scenario');

const stubProgram = path.join(buildDir, 'tests', 'desktop', 'notification-stub');
const skip = missing || (!fs.existsSync(stubProgram) && 'needs the notification-stub target')
  || (!fs.existsSync('/usr/bin/dbus-daemon') && 'needs dbus-daemon');
const artifacts = path.join(buildDir, 'test-artifacts');

// Starts `file` and resolves with it and its output lines once one of them satisfies `ready`.
function startWithLines(file, args, env, ready) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const lines = [];
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (ready(line)) resolve({ child, lines });
    });
    child.on('exit', (code) => reject(new Error(`${path.basename(file)} ended with ${code}`)));
  });
}

let home;
let fake;
let display;
let bus;
let stub;

before(async () => {
  if (skip) return;
  home = tempFolder('vornex-e2e-desktop-reminders-');
  // A programme a few minutes ahead: with "5 minutes before" its reminder is due as soon as it is set.
  fake = await FakeServices.start(reminderScenario([{ id: 'bientot', title: 'Journal à venir', in: 240, length: 1800 }]));
  display = await Display.start(1280, 800);
  bus = await startWithLines('/usr/bin/dbus-daemon', ['--session', '--nofork', '--print-address=1'], process.env,
    (line) => line.startsWith('unix:'));
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.lines[0];
  stub = await startWithLines(stubProgram, [], process.env, (line) => line === 'READY');
});

after(async () => {
  for (const running of [stub, bus]) if (running) running.child.kill('SIGTERM');
  if (display) display.stop();
  if (fake) await fake.stop();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

test('a due reminder shows one desktop notification named after the desktop entry', { skip }, async () => {
  const configDir = path.join(home, 'config');

  // Signed in and the reminder set through the headless program, whose own check is kept away
  // so that the reminder is still to announce when the window opens.
  const headless = await Player.start({ panelURL: fake.panelURL, configDir, home });
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, headless.launch);
    await page.route('**/rpc', (route) =>
      JSON.parse(route.request().postData()).method === 'reminders.due' ? route.abort() : route.continue());
    await page.context().grantPermissions(['notifications']);
    await signIn(page, 'VORNEX Or', 'demo', 'demo');
    await page.locator('#shell').waitFor({ state: 'visible' });
    await page.click('#nav [data-page="programs"]');
    await page.click('#otherPage button[type="submit"]');
    await page.locator('.programme-row', { hasText: 'Journal à venir' }).click();
    await page.locator('#modal select').selectOption('5');
    await page.locator('#modal button', { hasText: 'Enregistrer le rappel' }).click();
    await page.locator('#modal').waitFor({ state: 'hidden' });
  } finally {
    await browser.close();
    await headless.stop();
  }

  const notified = () => stub.lines.filter((line) => line.startsWith('NOTIFY '));
  await withDesktop(display, { home, configDir, panelURL: fake.panelURL }, async () => {
    await until(() => notified().length > 0, 60000, 'a Notify call');
    display.savePNG(display.grab(), path.join(artifacts, 'desktop-reminder.png'));
    // One more check of the page passes without a second notification.
    await new Promise((resolve) => setTimeout(resolve, 20000));
  });
  const calls = notified().map((line) => line.slice('NOTIFY '.length).split('\t'));
  assert.equal(calls.length, 1, JSON.stringify(calls));
  const [appName, summary, body, desktopEntry] = calls[0];
  assert.equal(summary, 'VORNEX · Journal à venir');
  assert.equal(body, 'FR| Canal Essai');
  assert.equal(appName, 'VORNEX TV & ZAVORI');
  assert.equal(desktopEntry, 'tv.vornex.Player');
});
