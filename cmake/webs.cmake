# Assembles the extension's built-in site configuration, webs/webs.json,
# from the five per-site entries and the published version and date:
#   cmake -DWEBS=<folder of the site files> -DSALIDA=<webs.json> -P webs.cmake
# {"tipo": "kobrel-webs", "formato": 1, "version", "fecha", "webs": {key: entry}},
# the sites in their fixed order, each entry as its file holds it.
file(READ ${WEBS}/publicada.json publicada)
string(JSON version GET "${publicada}" version)
string(JSON fecha GET "${publicada}" fecha)
set(todo "{\"tipo\": \"kobrel-webs\", \"formato\": 1, \"version\": ${version}, \"fecha\": \"${fecha}\", \"webs\": {")
set(coma "")
foreach(web chatgpt claude gemini grok deepseek)
  file(READ ${WEBS}/${web}.json entrada)
  string(STRIP "${entrada}" entrada)
  string(APPEND todo "${coma}\n\"${web}\": ${entrada}")
  set(coma ",")
endforeach()
string(APPEND todo "\n}}\n")
# Checked before it is written: a broken entry fails the build.
string(JSON comprobado GET "${todo}" webs)
file(WRITE ${SALIDA}.nuevo "${todo}")
file(RENAME ${SALIDA}.nuevo ${SALIDA})
