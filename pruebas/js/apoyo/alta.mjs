// The onboarding of a build without the maker's services, walked in the real
// app window (ventana-real.mjs, opened at installation: "primera") as a
// person would, with its own controls only: the set-up canvas ("Dejarlo todo
// listo", then "Seguir"); the code step over a folder store (its address in
// the box, "Activar en este dispositivo", the words, "Ya las he guardado:
// activar"); the first conversation (a chat site, the interview given to
// paste); then the profile written in the panel's own editor («Ver todos los
// ajustes», «Tu memoria», perfil.md, «Guardar»), which ends it.
//
// `enCadaPaso(nombre)` runs at each stop, once the page is still: "listo",
// "codigo" (the devices canvas' first page), "palabras" (the words and the
// address), "fallo" (activating without an address), "chat" (the profile
// step), "entrevista" (the interview given to paste), "hecho" (the usual
// panel, the onboarding over).
import { quieta } from './quieta.mjs';

const PERFIL = '# Perfil\n\n## A qué me dedico\n\nDiseño webs para peluquerías.\n';

export async function recorrerElAlta(p, { almacen, enCadaPaso = async () => {} }) {
  const parar = async (nombre) => {
    await quieta(p);
    await enCadaPaso(nombre);
  };
  const boton = (donde, texto) => p.locator(donde).getByRole('button', { name: texto, exact: true });
  const tituloDelLienzo = (donde, texto) => p.locator(`${donde} h3.titulo-lienzo`).filter({ hasText: texto }).waitFor({ timeout: 0 });

  await p.locator('#pasoListo.ahora').waitFor({ timeout: 0 });
  await boton('#lienzoListo', 'Dejarlo todo listo').waitFor({ timeout: 0 });
  await parar('listo');
  await boton('#lienzoListo', 'Dejarlo todo listo').click();
  // Its last page ("Seguir") when it has something to say; else it ends.
  const seguir = boton('#lienzoListo', 'Seguir');
  await Promise.race([seguir.waitFor({ timeout: 0 }), p.locator('#pasoListo.hecho').waitFor({ timeout: 0 })]);
  if (await seguir.isVisible()) await seguir.click();

  await p.locator('#pasoCodigo.ahora').waitFor({ timeout: 0 });
  await tituloDelLienzo('#lienzoCodigo', 'Tu memoria en otros dispositivos');
  await parar('codigo');
  const direccion = p.locator('#lienzo-dispositivos-almacen');
  await direccion.fill(`carpeta:${almacen}`);
  await boton('#lienzoCodigo', 'Activar en este dispositivo').click();
  await tituloDelLienzo('#lienzoCodigo', 'Tu código');
  await parar('palabras');
  await direccion.fill('');
  await boton('#lienzoCodigo', 'Ya las he guardado: activar').click();
  await p.locator('#lienzoCodigo p', { hasText: 'No se ha podido' }).waitFor({ timeout: 0 });
  await parar('fallo');
  await direccion.fill(`carpeta:${almacen}`);
  await boton('#lienzoCodigo', 'Ya las he guardado: activar').click();

  await p.locator('#pasoChat.ahora').waitFor({ timeout: 0 });
  await parar('chat');
  await boton('#altaWebs', 'ChatGPT').click();
  await p.locator('#altaEntrevistaCopia').waitFor({ timeout: 0 });
  await parar('entrevista');

  await p.click('#altaAjustes');
  await p.locator('#barra').waitFor({ timeout: 0 });
  await p.click('#barra [data-parte="memoria"]');
  await p.locator('#listaArchivos button[data-ruta="perfil.md"]').click({ timeout: 0 });
  await p.fill('#texto', PERFIL);
  await p.click('#guardarArchivo');
  await p.locator('#estadoArchivo', { hasText: 'Guardado.' }).waitFor({ timeout: 0 });
  await p.click('#barra [data-parte="inicio"]');
  await p.locator('#listo').waitFor({ timeout: 0 });
  await parar('hecho');
}
