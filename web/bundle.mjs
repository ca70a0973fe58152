// bundle.mjs -- writes the page's one script: page.js and every module it imports, after the page
// machine's module factory (machine.js), as a classic script, so that a page opened as a file
// still runs it and says it has to be served. The clips' files stay apart, loaded when a clip is
// made.
//   node bundle.mjs NODE_MODULES ENTRY MACHINE_JS OUT
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [modules, entry, machine, out] = process.argv.slice(2);
const esbuild = createRequire(`${modules}/`)('esbuild');
await esbuild.build({
  entryPoints: [entry],
  outfile: out,
  bundle: true,
  format: 'iife',
  target: 'es2022',
  external: ['./clip.js'],
  banner: { js: readFileSync(machine, 'utf8') },
  logLevel: 'warning',
});
