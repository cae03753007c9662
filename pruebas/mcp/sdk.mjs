// `kobrel mcp` driven by the official MCP TypeScript SDK client: connect,
// list the tools, note something, read it back from the inbox byte for byte,
// find it without its accents, undo it, and ask for a method the server
// does not have. Usage: node sdk.mjs <kobrel> <templates folder>.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema, McpError } from "@modelcontextprotocol/sdk/types.js";

const [kobrel, plantillas] = process.argv.slice(2);
const casa = fs.mkdtempSync(path.join(os.tmpdir(), "kobrel-sdk-"));
const memoria = path.join(casa, "Kobrel");
fs.mkdirSync(memoria);
for (const nombre of ["perfil.md", "quien-soy.md", "aprendizajes.md"]) {
  fs.copyFileSync(path.join(plantillas, nombre), path.join(memoria, nombre));
}
const ajustes = path.join(casa, "ajustes.json");
fs.writeFileSync(ajustes, JSON.stringify({ carpeta: memoria }) + "\n");
const buzon = path.join(memoria, "aprendizajes.md");

function hoy() {
  const d = new Date();
  const dos = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}

const transport = new StdioClientTransport({
  command: kobrel,
  args: ["mcp"],
  env: { PATH: process.env.PATH, HOME: casa, KOBREL_AJUSTES: ajustes },
  stderr: "inherit",
});
const client = new Client({ name: "prueba-kobrel", version: "1.0.0" });

try {
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "kobrel");
  assert.equal(client.getServerVersion().title, "Kobrel");
  assert.match(client.getInstructions(), /recordar/);
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ["perfil", "recordar", "buscar", "deshacer"],
  );
  assert.deepEqual(tools[1].inputSchema.required, ["aprendido"]);
  assert.equal(tools[3].annotations.destructiveHint, true);

  const antes = fs.readFileSync(buzon);
  const apuntado = await client.callTool({
    name: "recordar",
    arguments: { aprendido: "Prefiere el café solo, sin azúcar.", frase: "«el café, solo»" },
  });
  assert.equal(apuntado.isError, false);
  const prefijo = "Apuntado en aprendizajes.md: ";
  const texto = apuntado.content[0].text;
  assert.ok(texto.startsWith(prefijo), texto);
  const linea = texto.slice(prefijo.length);
  assert.equal(linea, `- **${hoy()}** · Prefiere el café solo, sin azúcar. — *"el café, solo"*`);
  // The inbox grew by exactly that line and its line feed.
  assert.deepEqual(fs.readFileSync(buzon), Buffer.concat([antes, Buffer.from(linea + "\n")]));

  const repetida = await client.callTool({
    name: "recordar",
    arguments: { aprendido: "Prefiere el café solo, sin azúcar.", frase: "el café, solo" },
  });
  assert.equal(repetida.isError, false);
  assert.match(repetida.content[0].text, /^Ya estaba apuntado en aprendizajes.md/);

  const hallado = await client.callTool({ name: "buscar", arguments: { palabras: "CAFE azucar" } });
  assert.equal(hallado.isError, false);
  assert.ok(hallado.content[0].text.includes(linea), hallado.content[0].text);

  const perfil = await client.callTool({ name: "perfil", arguments: {} });
  assert.equal(perfil.isError, false);
  assert.ok(perfil.content[0].text.includes(linea));

  const quitado = await client.callTool({ name: "deshacer", arguments: {} });
  assert.equal(quitado.isError, false);
  assert.equal(quitado.content[0].text, `Quitado de aprendizajes.md: ${linea}`);
  assert.deepEqual(fs.readFileSync(buzon), antes);

  const nada = await client.callTool({ name: "deshacer", arguments: {} });
  assert.equal(nada.isError, true);

  // An unknown method is an error, and the server goes on answering.
  await assert.rejects(
    client.request({ method: "kobrel/nada", params: {} }, EmptyResultSchema),
    (e) => e instanceof McpError && e.code === -32601 && /Kobrel no sabe hacer «kobrel\/nada»/.test(e.message),
  );
  await client.ping();
  console.log("ok: el cliente del SDK habla con kobrel mcp");
} finally {
  await client.close();
  fs.rmSync(casa, { recursive: true, force: true });
}
