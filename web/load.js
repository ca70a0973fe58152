// load.js -- the page's files as it fetches them: a script of its own (an Emscripten module's
// factory, which it defines as a global), the bytes of any other, and a program's files, which
// come packed in one.

export function loadScript(name) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = name;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${name} could not be loaded`));
    document.head.appendChild(script);
  });
}

export async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// A program's files as the build packs them into one (NAME.files): a line of JSON with the size
// of each, in the order names lists them, then their bytes one after another. [[name, bytes]].
export function unpackFiles(pack, names, packName) {
  const line = pack.indexOf(10);
  let sizes = null;
  try {
    sizes = JSON.parse(new TextDecoder().decode(pack.subarray(0, line)));
  } catch {
    // said below
  }
  const whole = Array.isArray(sizes) && sizes.length === names.length && sizes.every((s) => Number.isSafeInteger(s) && s >= 0);
  if (line < 0 || !whole || sizes.reduce((sum, s) => sum + s, 0) !== pack.length - line - 1)
    throw new Error(`${packName} does not hold the files ${names.join(', ')}`);
  let at = line + 1;
  return names.map((name, i) => [name, pack.subarray(at, (at += sizes[i]))]);
}
