// Waits until a page stops changing (the panel paints what the host answers
// as the answers come): the same page in three looks 300 ms apart, or 30 s.
export async function quieta(pagina) {
  let antes = '';
  let iguales = 0;
  for (const fin = Date.now() + 30_000; iguales < 3 && Date.now() < fin;) {
    await new Promise((seguir) => setTimeout(seguir, 300));
    const ahora = await pagina.evaluate(() => document.body.innerHTML);
    iguales = ahora === antes ? iguales + 1 : 0;
    antes = ahora;
  }
}
