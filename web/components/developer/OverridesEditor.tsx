'use client';

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import IconButton from '@mui/material/IconButton';
import Paper from '@mui/material/Paper';
import Snackbar from '@mui/material/Snackbar';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import CloseRoundedIcon from '@mui/icons-material/CloseRounded';
import DescriptionOutlinedIcon from '@mui/icons-material/DescriptionOutlined';
import FolderOutlinedIcon from '@mui/icons-material/FolderOutlined';
import VerticalSplitOutlinedIcon from '@mui/icons-material/VerticalSplitOutlined';
import { useModuleAccess } from '@/components/access/ModuleAccess';
import NotFoundScreen from '@/components/screens/NotFoundScreen';
import { errorText, hasShellBridge } from '@/lib/bridge';
import {
  developerGetSettings,
  overridesDeleteFile,
  overridesGetFile,
  overridesListFiles,
  overridesRunShellCommand,
  overridesUpsertFile,
} from '@/lib/api/developer';
import {
  SAMPLE_FILES,
  THEME_PATH,
  buildFileTree,
  cleanNewPath,
  contentTypeForPath,
  editorLanguageForPath,
  filterPaths,
  formatContent,
  pushHistory,
  sampleContent,
  validateContent,
  type TreeNode,
} from '@/lib/developer/overrides';
import CodeEditor from './CodeEditor';

interface OpenFile {
  content: string;
  contentType: string;
  dirty: boolean;
}

type Gate = 'checking' | 'open' | 'closed';

const lastSegment = (path: string) => path.split('/').filter(Boolean).pop() ?? path;

// The developer overrides editor: the organisation's override files, opened in
// tabs, checked and saved; only for developers while developer mode is on.
export default function OverridesEditor() {
  const { canUseDeveloperTools, companyId, isLoaded, isReady } = useModuleAccess();
  const [gate, setGate] = useState<Gate>('checking');

  useEffect(() => {
    if (!isLoaded && !isReady) return;
    if (!canUseDeveloperTools || !hasShellBridge() || !companyId) {
      setGate('closed');
      return;
    }
    let live = true;
    developerGetSettings(companyId)
      .then((a) => live && setGate(a && a.success && a.data?.devModeEnabled === true ? 'open' : 'closed'))
      .catch(() => live && setGate('closed'));
    return () => {
      live = false;
    };
  }, [canUseDeveloperTools, companyId, isLoaded, isReady]);

  if (gate === 'checking') {
    return (
      <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
        <CircularProgress />
      </Box>
    );
  }
  if (gate === 'closed') return <NotFoundScreen />;
  return <Workspace />;
}

function Workspace() {
  const [stored, setStored] = useState<{ path: string; contentType: string }[]>([]);
  const [files, setFiles] = useState<Record<string, OpenFile>>({});
  const [tabs, setTabs] = useState<string[]>([]);
  const [active, setActive] = useState<string>(THEME_PATH);
  const [split, setSplit] = useState(false);
  const [splitPath, setSplitPath] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [search, setSearch] = useState('');
  const [dialog, setDialog] = useState<string | null>(null);
  const [toast, setToast] = useState<{ text: string; severity: 'success' | 'error' | 'info' } | null>(null);
  const [terminal, setTerminal] = useState(true);
  const [terminalOpen, setTerminalOpen] = useState(true);
  const [terminalHeight, setTerminalHeight] = useState(220);
  const [command, setCommand] = useState('ls');
  const [output, setOutput] = useState<string | null>(null);
  const [historyList, setHistoryList] = useState<string[]>([]);
  const [historyAt, setHistoryAt] = useState(-1);
  const terminalInput = useRef<HTMLInputElement | null>(null);
  const [windowHeight, setWindowHeight] = useState(800);

  const say = (text: string, severity: 'success' | 'error' | 'info' = 'info') => setToast({ text, severity });

  const loadList = useCallback(async () => {
    try {
      const a = await overridesListFiles();
      if (a && a.success && a.data) setStored(a.data.files.map((f) => ({ path: f.path, contentType: f.contentType })));
      else say(a?.error || 'Failed to load files', 'error');
    } catch (e) {
      say(errorText(e) || 'Failed to load files', 'error');
    }
  }, []);

  const openPath = useCallback(async (path: string) => {
    setBusy(true);
    try {
      const a = await overridesGetFile(path);
      if (!a || !a.success) {
        say(a?.error || 'Failed to load file', 'error');
        return;
      }
      const file = a.data?.file ?? null;
      setFiles((old) => ({
        ...old,
        [path]: file
          ? { content: file.content, contentType: file.contentType, dirty: false }
          : { content: sampleContent(path), contentType: contentTypeForPath(path), dirty: false },
      }));
      setTabs((old) => (old.includes(path) ? old : [...old, path]));
      setActive(path);
    } catch (e) {
      say(errorText(e) || 'Failed to load file', 'error');
    } finally {
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    void (async () => {
      await loadList();
      await openPath(THEME_PATH);
    })();
  }, [loadList, openPath]);

  useEffect(() => {
    const measure = () => setWindowHeight(window.innerHeight);
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  const storedPaths = useMemo(() => stored.map((f) => f.path), [stored]);
  const listed = storedPaths.length > 0 ? storedPaths : Object.keys(SAMPLE_FILES);
  const tree = useMemo(() => buildFileTree(filterPaths(listed, search)), [listed, search]);

  const edit = (path: string, content: string) =>
    setFiles((old) => (old[path] ? { ...old, [path]: { ...old[path], content, dirty: true } } : old));

  const saveOne = async (path: string): Promise<boolean> => {
    const file = files[path];
    if (!file) return false;
    const check = validateContent(path, file.content);
    if (!check.ok) {
      say(check.message, 'error');
      return false;
    }
    try {
      const a = await overridesUpsertFile({ path, content: file.content, contentType: file.contentType });
      if (a && a.success) {
        setFiles((old) => ({ ...old, [path]: { ...old[path], dirty: false } }));
        return true;
      }
      say(a?.error || 'Save failed', 'error');
    } catch (e) {
      say(errorText(e) || 'Save failed', 'error');
    }
    return false;
  };

  const save = async () => {
    setBusy(true);
    try {
      if (await saveOne(active)) {
        say('Saved', 'success');
        await loadList();
      }
    } finally {
      setBusy(false);
    }
  };

  const saveAll = async () => {
    setBusy(true);
    try {
      let any = false;
      for (const path of tabs) if (files[path]?.dirty) any = (await saveOne(path)) || any;
      if (any) {
        say('Saved', 'success');
        await loadList();
      }
    } finally {
      setBusy(false);
    }
  };

  const closeTab = (path: string) => {
    const rest = tabs.filter((t) => t !== path);
    setTabs(rest);
    setFiles((old) => {
      const next = { ...old };
      delete next[path];
      return next;
    });
    if (path === active) {
      const next = rest[0];
      if (next) setActive(next);
      else void openPath(THEME_PATH);
    }
  };

  const remove = async () => {
    setBusy(true);
    try {
      const a = await overridesDeleteFile(active);
      if (a && a.success) {
        say('Deleted override (default will apply)', 'success');
        await loadList();
        closeTab(active);
      } else say(a?.error || 'Delete failed', 'error');
    } catch (e) {
      say(errorText(e) || 'Delete failed', 'error');
    } finally {
      setBusy(false);
    }
  };

  const create = () => {
    const path = cleanNewPath(dialog ?? '');
    setDialog(null);
    if (!path) return;
    setFiles((old) => ({ ...old, [path]: { content: sampleContent(path), contentType: contentTypeForPath(path), dirty: true } }));
    setTabs((old) => (old.includes(path) ? old : [...old, path]));
    setActive(path);
  };

  const runCommand = async () => {
    const text = command.trim();
    if (!text) return;
    setHistoryList((old) => pushHistory(old, text));
    setHistoryAt(-1);
    try {
      const a = await overridesRunShellCommand(text);
      setOutput(a && a.success ? JSON.stringify(a.data ?? '') : a?.error || 'Command failed');
    } catch (e) {
      setOutput(errorText(e) || 'Command failed');
    }
  };

  const onTerminalKey = (e: ReactKeyboardEvent) => {
    if (e.key === 'Enter') void runCommand();
    else if (e.key === 'ArrowUp' && historyList.length > 0) {
      const at = Math.min(historyAt + 1, historyList.length - 1);
      setHistoryAt(at);
      setCommand(historyList[at]);
    } else if (e.key === 'ArrowDown') {
      const at = historyAt - 1;
      setHistoryAt(Math.max(at, -1));
      setCommand(at >= 0 ? historyList[at] : '');
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (!mod) return;
      if (e.key === 's' || e.key === 'S') {
        e.preventDefault();
        void save();
      } else if (e.key === 'j' || e.key === 'J' || e.key === '`') {
        e.preventDefault();
        setTerminal(true);
        setTerminalOpen(true);
        setTimeout(() => terminalInput.current?.focus(), 0);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const dragHeight = (e: React.MouseEvent) => {
    const startY = e.clientY;
    const start = terminalHeight;
    const move = (m: MouseEvent) => setTerminalHeight(Math.min(420, Math.max(140, start + (startY - m.clientY))));
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const activeFile = files[active];
  const isStored = storedPaths.includes(active);
  const editorHeight = Math.max(200, terminal ? windowHeight - (430 + terminalHeight / 4) : windowHeight - 300);
  const others = tabs.filter((t) => t !== active);
  const splitShown = split ? (splitPath && others.includes(splitPath) ? splitPath : others[0] ?? null) : null;

  const renderTree = (nodes: TreeNode[], depth: number) =>
    nodes.map((n) =>
      n.children ? (
        <Box key={`d:${n.path}`}>
          <Stack direction="row" spacing={0.5} sx={{ pl: depth * 1.5, alignItems: 'center', color: 'grey.400' }}>
            <FolderOutlinedIcon fontSize="small" />
            <Typography variant="body2">{n.name}</Typography>
          </Stack>
          {renderTree(n.children, depth + 1)}
        </Box>
      ) : (
        <Button
          key={`f:${n.path}`}
          size="small"
          startIcon={<DescriptionOutlinedIcon fontSize="small" />}
          onClick={() => void openPath(n.path)}
          sx={{ pl: depth * 1.5 + 1, justifyContent: 'flex-start', width: '100%', color: n.path === active ? 'primary.light' : 'grey.100' }}
        >
          {n.name}
        </Button>
      ),
    );

  return (
    <Stack spacing={2} sx={{ width: '100%' }}>
      <Typography variant="body2" color="text.secondary">
        File-based overrides for UI, navigation, themes, and hooks. Changes apply when developer mode is enabled.
      </Typography>
      <Box>
        <Typography variant="h4">Developer Overrides</Typography>
        <Typography color="text.secondary">Per-company config and templates. Changes apply only to your organization.</Typography>
      </Box>
      <Alert severity="info">
        Start by editing ui/theme.json, ui/navigation.json, and ui/dashboard.layout.json. JSON is validated on save.
      </Alert>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2}>
        <Paper sx={{ width: { md: 300 }, flexShrink: 0, bgcolor: '#1e1e1e', color: 'grey.100', p: 1.5 }}>
          <Typography variant="subtitle2" sx={{ mb: 1 }}>
            Files
          </Typography>
          <Stack direction="row" spacing={0.5} sx={{ flexWrap: 'wrap', gap: 0.5, mb: 1 }}>
            <Button size="small" variant="outlined" onClick={() => setDialog('ui/new-file.json')}>
              New file
            </Button>
            <Button size="small" variant="outlined" onClick={() => setDialog('ui/new-folder/new-file.json')}>
              New folder (implicit)
            </Button>
            <Button size="small" variant="outlined" onClick={() => setTerminal((t) => !t)}>
              Terminal
            </Button>
            <Button size="small" variant="outlined" onClick={() => void loadList()}>
              Refresh
            </Button>
          </Stack>
          <TextField
            size="small"
            placeholder="Search files..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            fullWidth
            sx={{ mb: 1, input: { color: 'grey.100' } }}
          />
          <Box data-testid="override-file-tree">{renderTree(tree, 0)}</Box>
        </Paper>
        <Stack spacing={1} sx={{ flexGrow: 1, minWidth: 0 }}>
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center', flexWrap: 'wrap', gap: 1 }}>
            {tabs.map((t) => (
              <Chip
                key={t}
                label={
                  <span>
                    {lastSegment(t)}
                    {files[t]?.dirty && <Box component="span" sx={{ color: 'warning.main', ml: 0.5 }}>●</Box>}
                  </span>
                }
                color={t === active ? 'primary' : 'default'}
                onClick={() => setActive(t)}
                onDelete={() => closeTab(t)}
                deleteIcon={<CloseRoundedIcon />}
              />
            ))}
            <Chip label={isStored ? 'Override' : 'Not saved yet'} variant="outlined" size="small" />
            <Tooltip title="Toggle split editor">
              <IconButton aria-label="Toggle split editor" onClick={() => setSplit((s) => !s)}>
                <VerticalSplitOutlinedIcon />
              </IconButton>
            </Tooltip>
          </Stack>
          <Stack direction="row" spacing={1} sx={{ flexWrap: 'wrap', gap: 1 }}>
            <Button
              size="small"
              onClick={() => {
                if (!activeFile) return;
                const check = validateContent(active, activeFile.content);
                say(check.message, check.ok ? 'success' : 'error');
              }}
            >
              Validate
            </Button>
            <Button
              size="small"
              onClick={() => {
                if (!activeFile) return;
                const r = formatContent(active, activeFile.content);
                if (r.content !== undefined) edit(active, r.content);
                say(r.message, r.content !== undefined ? 'success' : 'info');
              }}
            >
              Format
            </Button>
            <Button size="small" variant="contained" disabled={busy} onClick={() => void save()}>
              Save
            </Button>
            <Button size="small" variant="outlined" disabled={busy} onClick={() => void saveAll()}>
              Save all
            </Button>
            <Button size="small" color="error" disabled={!isStored || busy} onClick={() => void remove()}>
              Delete override
            </Button>
          </Stack>
          <Stack direction="row" spacing={1}>
            <Box sx={{ flex: 1, minWidth: 0 }}>
              {activeFile && (
                <CodeEditor
                  key={active}
                  value={activeFile.content}
                  onChange={(v) => edit(active, v)}
                  language={editorLanguageForPath(active)}
                  height={editorHeight}
                  fontSize={14}
                  label={`Editor for ${active}`}
                />
              )}
            </Box>
            {splitShown && files[splitShown] && (
              <Box sx={{ flex: 1, minWidth: 0 }}>
                <Stack direction="row" spacing={0.5} sx={{ mb: 0.5, flexWrap: 'wrap' }}>
                  {others.map((t) => (
                    <Chip key={t} size="small" label={lastSegment(t)} color={t === splitShown ? 'primary' : 'default'} onClick={() => setSplitPath(t)} />
                  ))}
                </Stack>
                <Typography variant="caption" color="text.secondary">
                  Split pane • {files[splitShown].contentType}
                </Typography>
                <CodeEditor
                  key={`split:${splitShown}`}
                  value={files[splitShown].content}
                  onChange={(v) => edit(splitShown, v)}
                  language={editorLanguageForPath(splitShown)}
                  height={editorHeight}
                  fontSize={14}
                  label={`Editor for ${splitShown}`}
                />
              </Box>
            )}
          </Stack>
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
            <Typography variant="caption" color="text.secondary">
              Allowed terminal commands: ls, pwd, cat, head, tail, wc
            </Typography>
            <Typography variant="caption" color="text.secondary">
              Code editor: CodeMirror
            </Typography>
            {activeFile && <Chip size="small" label={activeFile.contentType} />}
          </Stack>
          {terminal && (
            <Paper sx={{ bgcolor: '#111', color: 'grey.100', p: 1 }}>
              <Box onMouseDown={dragHeight} sx={{ height: 6, cursor: 'ns-resize', bgcolor: 'grey.800', borderRadius: 1, mb: 1 }} />
              <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                <Typography variant="caption" sx={{ fontWeight: 700 }}>
                  TERMINAL
                </Typography>
                <Typography variant="caption" color="grey.500">
                  Ctrl/Cmd+J focus • Enter run • Up/Down history
                </Typography>
                <Box sx={{ flexGrow: 1 }} />
                <Button size="small" onClick={() => setTerminalOpen((o) => !o)}>
                  {terminalOpen ? 'Collapse terminal' : 'Expand terminal'}
                </Button>
              </Stack>
              {terminalOpen && (
                <>
                  <Stack direction="row" spacing={1} sx={{ my: 1 }}>
                    <TextField
                      size="small"
                      fullWidth
                      placeholder="ls"
                      value={command}
                      inputRef={terminalInput}
                      onChange={(e) => setCommand(e.target.value)}
                      onKeyDown={onTerminalKey}
                      sx={{ input: { color: 'grey.100', fontFamily: 'monospace' } }}
                    />
                    <Button variant="contained" size="small" onClick={() => void runCommand()}>
                      Run
                    </Button>
                  </Stack>
                  <Box
                    data-testid="terminal-output"
                    sx={{ height: terminalHeight, overflow: 'auto', fontFamily: 'monospace', whiteSpace: 'pre-wrap', fontSize: 13 }}
                  >
                    {output ?? 'Run a command to see output...'}
                  </Box>
                </>
              )}
            </Paper>
          )}
        </Stack>
      </Stack>
      <Dialog open={dialog !== null} onClose={() => setDialog(null)}>
        <DialogTitle>Create file</DialogTitle>
        <DialogContent>
          <TextField autoFocus fullWidth margin="dense" label="Path" value={dialog ?? ''} onChange={(e) => setDialog(e.target.value)} />
          <Typography variant="caption" color="text.secondary">
            Use paths like ui/theme.json or templates/email/welcome.hbs.
          </Typography>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setDialog(null)}>Cancel</Button>
          <Button variant="contained" onClick={create}>
            Create
          </Button>
        </DialogActions>
      </Dialog>
      <Snackbar open={!!toast} autoHideDuration={3500} onClose={() => setToast(null)}>
        {toast ? (
          <Alert severity={toast.severity} onClose={() => setToast(null)}>
            {toast.text}
          </Alert>
        ) : undefined}
      </Snackbar>
    </Stack>
  );
}
