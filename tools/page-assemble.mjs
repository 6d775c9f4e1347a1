// Assembles the page from its sources in app/ui/app: the shell names, in order, the files that go into
// it, each on a line of its own ("<!-- @include x.html -->", "/* @include x.css */", "// @include x.js"),
// and that line is replaced by the file's text. The result is the one document the program serves, with
// one inline style sheet and one inline script; the build minifies it afterwards.
//   node tools/page-assemble.mjs OUTPUT      writes the assembled page to OUTPUT
//   node tools/page-assemble.mjs --sources   prints the source files, one a line, for the build's dependencies
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), '../app/ui/app');
const includeLine = /^[ \t]*(?:<!--|\/\*|\/\/)[ \t]*@include[ \t]+([\w.-]+)[ \t]*(?:-->|\*\/)?[ \t]*$/;

function expand(name, used) {
  if (used.includes(name)) throw new Error(`${name} is included twice`);
  used.push(name);
  const lines = readFileSync(resolve(sourceDir, name), 'utf8').split('\n');
  return lines
    .map((line) => {
      const hit = includeLine.exec(line);
      // An included file ends with its own line break; the include line's is dropped with it.
      return hit ? expand(hit[1], used).replace(/\n$/, '') : line;
    })
    .join('\n');
}

// Returns the page's text and the files it was made of, the shell first.
export function assemblePage() {
  const sources = [];
  const text = expand('shell.html', sources);
  return { text, sources: sources.map((name) => resolve(sourceDir, name)) };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [arg] = process.argv.slice(2);
  if (!arg) {
    process.stderr.write('usage: page-assemble.mjs OUTPUT | --sources\n');
    process.exit(2);
  }
  const page = assemblePage();
  if (arg === '--sources') {
    process.stdout.write(page.sources.join('\n') + '\n');
  } else {
    mkdirSync(dirname(resolve(arg)), { recursive: true });
    writeFileSync(arg, page.text);
  }
}
