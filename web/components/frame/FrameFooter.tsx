import Box from '@mui/material/Box';
import Link from '@mui/material/Link';
import Typography from '@mui/material/Typography';

// The maker's address is a plain link: the shell opens other origins in the
// desktop's default browser.
export default function FrameFooter() {
  return (
    <Box component="footer" sx={{ width: '100%', maxWidth: 1700, pt: 2, textAlign: 'center' }}>
      <Typography variant="caption" sx={{ color: 'text.secondary' }}>
        Quorin Zelk School · desktop edition ·{' '}
        <Link href="https://quorinzelk.co" target="_blank" rel="noopener" underline="hover">
          quorinzelk.co
        </Link>
      </Typography>
    </Box>
  );
}
