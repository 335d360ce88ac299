// The operator page in a real browser: the system's headless Chromium loads
// the page from a running agent, picks a card scan and a live image, runs the
// check and reads the verdict; then does the same with a scan from the
// simulated scanner. A screenshot of the page is kept.
//
// usage: node page_test.mjs AGENT SAMPLES_DIR OUTPUT_DIR
// Exit status 0 passed, 1 failed, 77 skipped (no Chromium or no puppeteer-core).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

const SKIP = 77;
const [agentPath, samples, outputDir] = process.argv.slice(2);
const chromium = process.env.FCC_CHROMIUM || '/usr/bin/chromium';
if (!agentPath || !samples || !outputDir) {
  console.error('usage: node page_test.mjs AGENT SAMPLES_DIR OUTPUT_DIR');
  process.exit(2);
}
if (!existsSync(chromium)) {
  console.log(`skipped: no Chromium at ${chromium} (scripts/install-deps.sh installs it)`);
  process.exit(SKIP);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  console.log('skipped: puppeteer-core is not installed (scripts/install-deps.sh runs npm ci in agent/tests/browser)');
  process.exit(SKIP);
}

function fail(message) {
  throw new Error(message);
}

// Starts the agent on a free loopback port; resolves to [process, base URL].
function startAgent() {
  const agent = spawn(agentPath, ['--listen', '127.0.0.1:0'], {
    env: { ...process.env, KESTROM_SCANNER_IMAGES: path.join(samples, 'scanner') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the agent did not start within 10 s')), 10000);
    agent.on('exit', (code) => reject(new Error(`the agent ended with ${code}`)));
    readline.createInterface({ input: agent.stdout }).on('line', (line) => {
      const found = line.match(/listening on (http:\/\/\S+)\//);
      if (found) {
        clearTimeout(timer);
        resolve([agent, found[1]]);
      }
    });
  });
}

async function verdict(page) {
  await page.waitForSelector('#verdict:not([hidden]), #check-error:not(:empty)', { timeout: 30000 });
  return page.evaluate(() => ({
    shown: !document.getElementById('verdict').hidden,
    text: document.getElementById('verdict-text').textContent,
    status: document.getElementById('verdict-status').textContent,
    score: Number(document.getElementById('verdict-score').textContent),
    error: document.getElementById('check-error').textContent,
  }));
}

async function pickFile(page, selector, file) {
  const input = await page.$(selector);
  await input.uploadFile(file);
}

const [agent, base] = await startAgent();
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--lang=ko-KR'],
});
let failed = false;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 1000 });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(`${base}/`, { waitUntil: 'networkidle0' });
  if (!(await page.title()).includes('Card fingerprint check')) fail('the page title is wrong');

  // Card scan and layout: the preview outlines the window.
  await pickFile(page, '#card-file', path.join(samples, 'card-layout3.bmp'));
  await page.select('#layout', '3');
  await page.waitForFunction(() => document.getElementById('card-canvas').width > 0);

  // A live image file of the holder: a match.
  await pickFile(page, '#live-file', path.join(samples, 'live-holder.pgm'));
  await page.click('#run-check');
  let seen = await verdict(page);
  if (!seen.shown) fail(`holder's file: no verdict, error "${seen.error}"`);
  if (!seen.text.includes('MATCH') || seen.text.includes('NO MATCH') || seen.status !== 'FUNCTION_SUCCESS' || !(seen.score > 1600))
    fail(`holder's file: verdict ${JSON.stringify(seen)}`);
  mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: path.join(outputDir, 'operator-page.png'), fullPage: true });

  // Another finger: no match.
  await pickFile(page, '#live-file', path.join(samples, 'live-other.pgm'));
  await page.click('#run-check');
  seen = await verdict(page);
  if (!seen.shown || !seen.text.includes('NO MATCH') || seen.status !== 'FINGER_MATCH_FAIL' || !(seen.score <= 1600))
    fail(`other finger's file: verdict ${JSON.stringify(seen)}`);

  // The scanner: a scan before opening is refused with the bridge's text,
  // then open, scan (the simulated scanner's first image is the holder's), check.
  const deviceStatus = async (button, text) => {
    await page.click(button);
    await page.waitForFunction((t) => document.getElementById('device-status').textContent === t, { timeout: 20000 }, text)
      .catch(async () => fail(`${button}: status line "${await page.$eval('#device-status', (e) => e.textContent)}", expected ${text}`));
  };
  await deviceStatus('#finger-scan', 'DEVICE_NOT_OPENED');
  await deviceStatus('#open-device', 'FUNCTION_SUCCESS');
  await deviceStatus('#finger-scan', 'FUNCTION_SUCCESS');
  await page.click('#run-check');
  seen = await verdict(page);
  if (!seen.shown || seen.status !== 'FUNCTION_SUCCESS') fail(`scanned holder: verdict ${JSON.stringify(seen)}`);
  await page.screenshot({ path: path.join(outputDir, 'operator-page-scan.png'), fullPage: true });
  await deviceStatus('#close-device', 'FUNCTION_SUCCESS');

  if (pageErrors.length > 0) fail(`errors on the page: ${pageErrors.join('; ')}`);
  console.log(`passed; screenshots in ${outputDir}`);
} catch (e) {
  failed = true;
  console.error(`FAILED: ${e.message}`);
} finally {
  await browser.close();
  // The Windows agent under Wine takes SIGINT as Ctrl-C (FCC_AGENT_STOP_SIGNAL).
  agent.kill(process.env.FCC_AGENT_STOP_SIGNAL || 'SIGTERM');
}
process.exit(failed ? 1 : 0);
