// Screenshots of the panel for a person to look at, under <build>/capturas.
// The main area scrolls inside the page, so the view is first made as tall
// as what it holds; with `parte`, only that part of the panel is taken.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { BUILD } from './pagina.mjs';

export const CAPTURAS = join(BUILD, 'capturas');

export async function captura(pagina, nombre, parte) {
  mkdirSync(CAPTURAS, { recursive: true });
  const alto = await pagina.evaluate(() => Math.max(document.querySelector('#principal').scrollHeight, 400));
  const antes = pagina.viewportSize();
  await pagina.setViewportSize({ width: antes.width, height: Math.min(alto, 8000) });
  const donde = parte ? pagina.locator(`#parte-${parte}`) : pagina;
  await donde.screenshot({ path: join(CAPTURAS, nombre) });
  await pagina.setViewportSize(antes);
}
